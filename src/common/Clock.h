#pragma once
// Where "now" comes from.
//
// Every routine that stamps a date or a time (DataAtual, HoraAtual and the
// sale rules built on them) asks pdv::clock() instead of the system, so tests
// and the demo terminal can pin the moment with a FixedClock.

#include <QDateTime>

#include <utility>

namespace pdv {

class IClock {
public:
    virtual ~IClock() = default;
    virtual QDateTime now() const = 0;
};

// Local time of the machine.
class SystemClock final : public IClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// A clock that stays where it is put.
class FixedClock final : public IClock {
public:
    explicit FixedClock(QDateTime moment = {}) : m_moment(std::move(moment)) {}

    QDateTime now() const override { return m_moment; }
    void setNow(const QDateTime& moment) { m_moment = moment; }
    void advanceMSecs(qint64 msecs) { m_moment = m_moment.addMSecs(msecs); }

private:
    QDateTime m_moment;
};

// The process-wide clock; a SystemClock until setClock() says otherwise.
IClock& clock();

// Makes `c` the process-wide clock (not owned; it must outlive its use).
// nullptr goes back to the system clock. Returns the clock it replaced.
IClock* setClock(IClock* c);

// Installs a clock for the lifetime of the guard (typically one test).
class ScopedClock {
public:
    explicit ScopedClock(IClock& c) : m_previous(setClock(&c)) {}
    ~ScopedClock() { setClock(m_previous); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    IClock* m_previous;
};

} // namespace pdv
