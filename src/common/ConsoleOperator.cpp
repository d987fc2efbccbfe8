/*
 * Implements the screenless operator. Each message becomes one line on stderr, tagged with its
 * kind in brackets and flushed at once. Every question is logged with the answer it received.
 * Titles and other extra arguments are ignored. The only state is whether a shared wait is shown.
 */
#include "common/ConsoleOperator.h"

#include <cstdio>

namespace pdv {

namespace {
void say(const char* kind, const QString& text)
{
    std::fprintf(stderr, "[%s] %s\n", kind, text.toUtf8().constData());
    std::fflush(stderr);
}
} // namespace

void ConsoleOperator::inform(const QString& text, const QString&) { say("informação", text); }
void ConsoleOperator::warn(const QString& text, const QString&) { say("aviso", text); }
void ConsoleOperator::error(const QString& text, const QString&) { say("erro", text); }

bool ConsoleOperator::confirm(const QString& question, const QString&)
{
    // Returning false sends every caller that asks for confirmation down its "no" path.
    say("pergunta", question + QStringLiteral(" -> Não"));
    return false;
}

std::optional<QString> ConsoleOperator::askValue(const QString& prompt, const QString&, const QString&)
{
    // An empty optional is how callers see a cancelled prompt. chooseFile answers the same way.
    say("pergunta", prompt + QStringLiteral(" -> cancelado"));
    return std::nullopt;
}

std::optional<QString> ConsoleOperator::chooseFile(const QString& title, const QString&, const QString&,
                                                   const QString&)
{
    say("arquivo", title + QStringLiteral(" -> cancelado"));
    return std::nullopt;
}

void ConsoleOperator::redNotice(const QString& text) { say("aviso", text); }

int ConsoleOperator::openWait(const WaitSpec& janela)
{
    say("aguarde", janela.text);
    // No window exists, so the handle is a constant that closeWait ignores.
    return 1;
}

void ConsoleOperator::showSharedWait(const QString& text)
{
    say("aguarde", text);
    // Remembered so that sharedWaitShown reports true until closeSharedWait.
    m_shared = true;
}

} // namespace pdv
