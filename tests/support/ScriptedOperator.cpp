/*
 * Stands in for the operator in tests. Every message and question is appended to log with its
 * kind, text and title. confirm, askValue and chooseFile take their answers from the front of
 * their queues. A question that arrives with its queue empty fails the test and answers no, or
 * cancelled. The constructor installs the object as the process-wide operator and remembers the
 * one it replaces. The destructor restores that operator and fails the test if a confirmation or
 * value was scripted but never asked. Nested instances must therefore end in reverse order. Wait
 * windows only change a counter and a flag.
 */
#include "ScriptedOperator.h"

#include <gtest/gtest.h>

namespace pdv::test {

ScriptedOperator::ScriptedOperator()
{
    try {
        // When operador() throws std::logic_error there was no operator installed yet. A null is
        // remembered, and the destructor restores it.
        m_previous = &operador();
    } catch (const std::logic_error&) {
        m_previous = nullptr;
    }
    setOperador(this);
}

ScriptedOperator::~ScriptedOperator()
{
    // An answer scripted for a question that never came is a test that
    // passes for the wrong reason.
    EXPECT_TRUE(confirmations.empty()) << confirmations.size() << " confirmation(s) never asked";
    EXPECT_TRUE(values.empty()) << values.size() << " value(s) never asked";
    setOperador(m_previous);
}

// Filters log by kind, keeping order, for example texts("warn") gives only the warnings.
QStringList ScriptedOperator::texts(const QString& kind) const
{
    QStringList out;
    for (const auto& m : log) {
        if (m.kind == kind) {
            out << m.text;
        }
    }
    return out;
}

QStringList ScriptedOperator::allTexts() const
{
    QStringList out;
    for (const auto& m : log) {
        // Each entry is rendered as "kind: text", which is handy for printing the whole exchange
        // in a failure message.
        out << m.kind + QStringLiteral(": ") + m.text;
    }
    return out;
}

void ScriptedOperator::inform(const QString& text, const QString& title) { log.push_back({"inform", text, title}); }
void ScriptedOperator::warn(const QString& text, const QString& title) { log.push_back({"warn", text, title}); }
void ScriptedOperator::error(const QString& text, const QString& title) { log.push_back({"error", text, title}); }

bool ScriptedOperator::confirm(const QString& question, const QString& title)
{
    log.push_back({"confirm", question, title});
    // With no answer queued, the test fails and the question is answered no, so the code under
    // test takes its refusing path.
    if (confirmations.empty()) {
        ADD_FAILURE() << "unexpected confirmation: " << question.toStdString();
        return false;
    }
    const bool answer = confirmations.front();
    confirmations.pop_front();
    return answer;
}

std::optional<QString> ScriptedOperator::askValue(const QString& prompt, const QString& title, const QString&)
{
    log.push_back({"ask", prompt, title});
    if (values.empty()) {
        ADD_FAILURE() << "unexpected question: " << prompt.toStdString();
        return std::nullopt;
    }
    // A queued nullopt answers as if the operator cancelled. It is consumed like any other answer.
    const bool given = values.front().has_value();
    const QString answer = given ? *values.front() : QString();
    values.pop_front();
    if (!given) {
        return std::nullopt;
    }
    return answer;
}

std::optional<QString> ScriptedOperator::chooseFile(const QString& title, const QString& filter,
                                                    const QString& initialDir, const QString&)
{
    // The filter and initial folder are joined with '@' in the text field, so a test can check
    // both with one comparison.
    log.push_back({"file", filter + QLatin1Char('@') + initialDir, title});
    if (files.empty()) {
        ADD_FAILURE() << "unexpected file dialog: " << title.toStdString();
        return std::nullopt;
    }
    const bool given = files.front().has_value();
    const QString answer = given ? *files.front() : QString();
    files.pop_front();
    if (!given) {
        return std::nullopt;
    }
    return answer;
}

void ScriptedOperator::redNotice(const QString& text) { log.push_back({"red", text, {}}); }

int ScriptedOperator::openWait(const WaitSpec& janela)
{
    log.push_back({"wait", janela.text, {}});
    // Each open wait gets the next handle, starting at 1, and raises the count that openWaits
    // reports.
    ++m_openWaits;
    return m_nextHandle++;
}

// The handle is ignored, and only the count drops. A balanced caller brings openWaits back to
// zero.
void ScriptedOperator::closeWait(int) { --m_openWaits; }

void ScriptedOperator::showSharedWait(const QString& text)
{
    log.push_back({"shared-wait", text, {}});
    // The shared wait is a single flag, so showing it twice and closing once leaves it closed.
    m_shared = true;
}

void ScriptedOperator::closeSharedWait() { m_shared = false; }

} // namespace pdv::test
