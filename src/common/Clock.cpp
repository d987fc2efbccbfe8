#include "Clock.h"

namespace pdv {

namespace {

SystemClock& systemClock()
{
    static SystemClock instance;
    return instance;
}

// Everything runs on the user-interface thread; no lock is needed.
IClock* gCurrentClock = nullptr;

} // namespace

IClock& clock()
{
    return gCurrentClock ? *gCurrentClock : systemClock();
}

IClock* setClock(IClock* c)
{
    IClock* previous = gCurrentClock ? gCurrentClock : &systemClock();
    gCurrentClock = (c == &systemClock()) ? nullptr : c;
    return previous;
}

} // namespace pdv
