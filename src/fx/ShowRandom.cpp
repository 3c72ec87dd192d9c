/*
 * Backs both draws of a show with Qt's shared global generator, which is thread-safe.
 */
#include "fx/ShowRandom.hpp"

#include <QRandomGenerator>

namespace velmora {

ShowRandom ShowRandom::system()
{
    ShowRandom r;
    r.uniform = [] { return QRandomGenerator::global()->generateDouble(); };
    r.bits = [] { return QRandomGenerator::global()->generate64(); };
    return r;
}

} // namespace velmora
