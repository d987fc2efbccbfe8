// TEF manager answers (status and response files), read as both manager
// kinds (TEF Discado and SiTef), so the samples of either seed both.
//
// Properties (from the rules in payments/RespostaTef.h):
// - the reader never throws and never yields an amount outside
//   0 … R$ 999.999.999,99;
// - a field read back equals what was written: every amount of a readable
//   answer is the one its line reads as alone (LeValorTef), the discount is
//   003-000 minus 210-081 (SiTef) or 709-000 (TEF Discado), never above the
//   amount; the NSU, network and message are the lines' text;
// - the order of the lines does not matter: the same lines in reverse give
//   the same reading (the operator's message aside, where the last 030 wins);
// - an answer with another identification is never taken as this one's:
//   a readable answer's every 001-000 line carries the identification read;
// - a half-written file is never read as approved: every cut before the
//   end of its trailer line "999-999 = 0" is unreadable.

#include "FuzzCheck.h"

#include "common/IniFile.h"
#include "payments/RespostaTef.h"

#include <QStringList>

#include <optional>

namespace {

using pdv::Money;
using pdv::RespostaTef;

constexpr const char* kAlvo = "fuzz_tef";

QString descreve(const RespostaTef& r)
{
    return QStringLiteral("legivel=%1 aprovado=%2 id=%3 original=%4 saque=%5 desconto=%6 nsu=%7 motivo=%8")
        .arg(r.legivel)
        .arg(r.aprovado)
        .arg(r.identificacao, r.valorOriginal.toString(2), r.saque.toString(2), r.desconto.toString(2), r.nsu,
             r.motivo);
}

// The value of the last line of `campo` as written, if any.
std::optional<QString> valorDe(const QStringList& linhas, const QString& campo)
{
    std::optional<QString> v;
    for (const QString& l : linhas) {
        if (l.startsWith(campo + QStringLiteral(" = "))) {
            v = l.mid(10);
        }
    }
    return v;
}

Money lido(const QStringList& linhas, const char* campo)
{
    const auto v = valorDe(linhas, QLatin1String(campo));
    if (!v) {
        return Money();
    }
    const auto m = pdv::LeValorTef(*v);
    return m ? *m : Money::fromUnits(-1); // a readable answer never has one that does not read
}

void confere(const QByteArray& in, bool siTef)
{
    const RespostaTef r = pdv::InterpretaRespostaTef(in, siTef);
    if (!r.legivel) {
        FUZZ_CHECK(kAlvo, !r.aprovado && r.valorOriginal.isZero() && r.saque.isZero() && r.desconto.isZero()
                              && r.nsu.isEmpty() && !r.possui29,
                   QStringLiteral("unreadable answer carries values: ") + descreve(r), in);
        return;
    }
    const Money maximo = Money::fromUnits(pdv::kMaxCentavosTef * 100);
    for (const Money v : {r.valorOriginal, r.saque, r.desconto}) {
        FUZZ_CHECK(kAlvo, v >= Money() && v <= maximo, QStringLiteral("amount out of range: ") + descreve(r), in);
    }

    QStringList linhas;
    for (QString l : pdv::IniFile::decodeText(in).split(QLatin1Char('\n'))) {
        while (l.endsWith(QLatin1Char('\r'))) {
            l.chop(1);
        }
        if (!l.trimmed().isEmpty()) {
            linhas << l;
        }
    }

    // Amounts read back.
    if (siTef) {
        FUZZ_CHECK(kAlvo, r.valorOriginal == lido(linhas, "003-000"), QStringLiteral("003-000: ") + descreve(r), in);
        FUZZ_CHECK(kAlvo, r.saque == lido(linhas, "200-000"), QStringLiteral("200-000: ") + descreve(r), in);
        const auto apos = valorDe(linhas, QStringLiteral("210-081"));
        const Money esperado = apos ? lido(linhas, "003-000") - lido(linhas, "210-081") : Money();
        FUZZ_CHECK(kAlvo, r.desconto == esperado, QStringLiteral("210-081: ") + descreve(r), in);
    } else {
        FUZZ_CHECK(kAlvo, r.valorOriginal == lido(linhas, "707-000"), QStringLiteral("707-000: ") + descreve(r), in);
        FUZZ_CHECK(kAlvo, r.saque == lido(linhas, "708-000"), QStringLiteral("708-000: ") + descreve(r), in);
        FUZZ_CHECK(kAlvo, r.desconto == lido(linhas, "709-000"), QStringLiteral("709-000: ") + descreve(r), in);
        if (valorDe(linhas, QStringLiteral("707-000"))) {
            FUZZ_CHECK(kAlvo, r.desconto <= r.valorOriginal, QStringLiteral("discount above amount: ") + descreve(r),
                       in);
        }
    }
    if (r.aprovado) {
        FUZZ_CHECK(kAlvo, r.nsu == valorDe(linhas, QStringLiteral("012-000")).value_or(QString()),
                   QStringLiteral("012-000: ") + descreve(r), in);
        FUZZ_CHECK(kAlvo, r.nomeRede == valorDe(linhas, QStringLiteral("010-000")).value_or(QString()),
                   QStringLiteral("010-000: ") + descreve(r), in);
    }

    // The identification: every 001-000 line says the same.
    for (const QString& l : linhas) {
        if (l.startsWith(QStringLiteral("001-000"))) {
            FUZZ_CHECK(kAlvo, l.mid(10).trimmed() == r.identificacao,
                       QStringLiteral("another identification taken: ") + l + QStringLiteral(" / ") + descreve(r), in);
        }
    }

    // Line order: the trailer stays last, the others reversed.
    QStringList invertidas;
    for (auto it = linhas.crbegin(); it != linhas.crend(); ++it) {
        if (!it->startsWith(QStringLiteral("999-999"))) {
            invertidas << *it;
        }
    }
    invertidas << QStringLiteral("999-999 = 0");
    const RespostaTef r2 = pdv::InterpretaRespostaTef(pdv::IniFile::encodeText(invertidas.join(QStringLiteral("\r\n"))), siTef);
    FUZZ_CHECK(kAlvo,
               r2.legivel && r2.aprovado == r.aprovado && r2.identificacao == r.identificacao
                   && r2.valorOriginal == r.valorOriginal && r2.saque == r.saque && r2.desconto == r.desconto
                   && r2.nsu == r.nsu && r2.quantLinhas == r.quantLinhas && r2.possui29 == r.possui29
                   && r2.parcelas == r.parcelas,
               QStringLiteral("line order changes the reading: ") + descreve(r) + QStringLiteral(" / ") + descreve(r2),
               in);

    // Half-written: every cut before the end of the trailer line.
    const qsizetype fim = in.lastIndexOf("999-999 = 0");
    if (fim >= 0) {
        const qsizetype limite = fim + qsizetype(sizeof("999-999 = 0")) - 1;
        const qsizetype passo = std::max<qsizetype>(1, limite / 16);
        for (qsizetype corte = 0; corte < limite; corte += passo) {
            const RespostaTef p = pdv::InterpretaRespostaTef(in.left(corte), siTef);
            FUZZ_CHECK(kAlvo, !p.legivel, QStringLiteral("a cut at %1 is read: ").arg(corte) + descreve(p), in);
        }
        const RespostaTef p = pdv::InterpretaRespostaTef(in.left(limite - 1), siTef);
        FUZZ_CHECK(kAlvo, !p.legivel, QStringLiteral("a trailer without its 0 is read: ") + descreve(p), in);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192) {
        return 0;
    }
    const QByteArray in = fuzz::bytes(data, size);
    fuzz::semExcecaoInesperada(kAlvo, in, [&] {
        confere(in, false);
        confere(in, true);
    });
    return 0;
}
