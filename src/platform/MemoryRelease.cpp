#include "platform/MemoryRelease.hpp"

#include <QBackingStore>
#include <QImage>
#include <QPaintDevice>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace velmora::MemoryRelease {

namespace {

bool blank(const unsigned char* page, size_t bytes)
{
    const auto* words = reinterpret_cast<const std::uint64_t*>(page);
    std::uint64_t any = 0;
    for (size_t i = 0; i < bytes / sizeof(std::uint64_t); ++i)
        any |= words[i];
    return any == 0;
}

// A shared segment gives its pages back only when they are removed from it; private memory when it is dropped.
// Both read as zeros afterwards, which is what the pages held.
bool release(unsigned char* start, size_t bytes)
{
    return madvise(start, bytes, MADV_REMOVE) == 0 || madvise(start, bytes, MADV_DONTNEED) == 0;
}

} // namespace

qsizetype releaseBlankPages(QBackingStore* store)
{
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return 0;
    const auto* image = static_cast<const QImage*>(device);
    if (image->isNull())
        return 0;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0)
        return 0;
    const auto page = std::uintptr_t(pageSize);
    // Only the whole pages inside the image: the bytes around it may belong to something else.
    const auto first = reinterpret_cast<std::uintptr_t>(image->constBits());
    const std::uintptr_t begin = (first + page - 1) / page * page;
    const std::uintptr_t end = (first + std::uintptr_t(image->sizeInBytes())) / page * page;
    if (end <= begin)
        return 0;
    std::vector<unsigned char> resident((end - begin) / page);
    if (mincore(reinterpret_cast<void*>(begin), end - begin, resident.data()) != 0)
        return 0;

    qsizetype released = 0;
    size_t run = 0; // blank resident pages gathered just before page i
    auto flush = [&](size_t i) {
        auto* start = reinterpret_cast<unsigned char*>(begin + (i - run) * page);
        if (run > 0 && release(start, run * page))
            released += qsizetype(run * page);
        run = 0;
    };
    for (size_t i = 0; i < resident.size(); ++i) {
        const auto* at = reinterpret_cast<const unsigned char*>(begin + i * page);
        if ((resident[i] & 1) && blank(at, page)) {
            ++run;
        } else {
            flush(i);
        }
    }
    flush(resident.size());
    return released;
}

void trimHeap()
{
    malloc_trim(0);
}

} // namespace velmora::MemoryRelease
