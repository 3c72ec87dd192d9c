#include "platform/MemoryRelease.hpp"

#include <QBackingStore>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <QWindow>
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace {

// Pages of the image's memory that are resident, of those that lie wholly inside it.
qsizetype residentPages(const QImage& image)
{
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(image.constBits());
    const std::uintptr_t begin = (first + page - 1) / page * page;
    const std::uintptr_t end = (first + std::uintptr_t(image.sizeInBytes())) / page * page;
    std::vector<unsigned char> resident((end - begin) / page);
    if (mincore(reinterpret_cast<void*>(begin), end - begin, resident.data()) != 0)
        return -1;
    qsizetype count = 0;
    for (unsigned char r : resident)
        count += r & 1;
    return count;
}

} // namespace

using namespace velmora;

// On X the backing store is the server's shared segment. A translucent window with one small red square: releasing its blank pages gives back most of its backing
// store, keeps every pixel, and the window still paints where it was released.
TEST(MemoryReleaseX11Test, BlankPagesOfTheSharedBackingStoreGoBackWithNoPixelChanged)
{
    struct Square : QWidget {
        QRect square{100, 100, 40, 40};
        void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(square, Qt::red); }
    };
    Square window;
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.resize(640, 480);
    window.show();
    QElapsedTimer waited;
    waited.start();
    while (!window.windowHandle()->isExposed() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    window.repaint();
    QCoreApplication::processEvents();
    QGuiApplication::sync(); // the server has read what it was sent: it touches those pages no more

    QBackingStore* store = window.backingStore();
    ASSERT_NE(store, nullptr);
    ASSERT_NE(store->paintDevice(), nullptr);
    ASSERT_EQ(store->paintDevice()->devType(), QInternal::Image);
    const QImage& image = *static_cast<const QImage*>(store->paintDevice());
    ASSERT_TRUE(image.hasAlphaChannel());
    const QImage before = image.copy();
    ASSERT_EQ(before.pixelColor(110, 110), QColor(Qt::red));
    const qsizetype residentBefore = residentPages(image);

    const qsizetype released = MemoryRelease::releaseBlankPages(store);
    EXPECT_GT(released, image.sizeInBytes() * 3 / 4);
    EXPECT_LT(released, image.sizeInBytes());
    EXPECT_LT(residentPages(image), residentBefore - released / sysconf(_SC_PAGESIZE) + 1);
    EXPECT_EQ(image, before); // not one pixel changed

    // Painting where pages went comes out as it should.
    window.square = QRect(500, 400, 30, 30);
    window.repaint();
    QCoreApplication::processEvents();
    const QImage& after = *static_cast<const QImage*>(store->paintDevice());
    EXPECT_EQ(after.pixelColor(510, 410), QColor(Qt::red));
    EXPECT_EQ(qAlpha(after.pixel(110, 110)), 0);
    EXPECT_EQ(qAlpha(after.pixel(300, 300)), 0);

    EXPECT_EQ(MemoryRelease::releaseBlankPages(nullptr), 0);
}
