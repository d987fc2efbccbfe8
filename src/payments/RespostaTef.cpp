/*
 * Reads TEF manager files in two ways. ArquivoTef::le is lenient: it keeps every line of at least
 * seven characters, keyed by its first seven, for status checks and saved copies.
 * InterpretaRespostaTef is strict: every nonblank line must match the field pattern, the trailer
 * must come last, no field may repeat with another value, and every amount and count present must
 * read. Any failure returns a result with legivel false that carries only motivo and any
 * identification already read. LeValorTef and leContagem do the number reading for both.
 */
#include "payments/RespostaTef.h"

#include "common/IniFile.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace pdv {

namespace {

QString linhaDe(const QString& campo, const QString& valor) { return campo + QStringLiteral(" = ") + valor; }

bool soDigitos(const QString& s)
{
    // An empty string is not digits, so a blank field never reads as 0.
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// A count field: digits, at most 999.
std::optional<int> leContagem(const QString& texto)
{
    const QString s = texto.trimmed();
    // The length cap keeps toInt well inside int: "000012" reads 12, while "1000000" is refused
    // before conversion.
    if (!soDigitos(s) || s.size() > 6) {
        return std::nullopt;
    }
    const int v = s.toInt();
    if (v > 999) {
        return std::nullopt;
    }
    return v;
}

} // namespace

ArquivoTef ArquivoTef::le(const QByteArray& bytes)
{
    ArquivoTef a;
    a.bruto = bytes;
    const QString texto = IniFile::decodeText(bytes);
    for (QString l : texto.split(QLatin1Char('\n'))) {
        while (l.endsWith(QLatin1Char('\r'))) {
            l.chop(1);
        }
        // The value starts at index 10, after the key and " = ", so a bare "999-999" line keeps an
        // empty value.
        if (l.size() < 7) {
            continue;
        }
        a.linhas.append({l.left(7), l.mid(10)});
    }
    return a;
}

bool ArquivoTef::tem(const QString& campo) const
{
    return std::any_of(linhas.begin(), linhas.end(), [&](const auto& p) { return p.first == campo; });
}

QString ArquivoTef::valor(const QString& campo) const
{
    // The search runs from the end, so a key that repeats yields its last value.
    for (auto it = linhas.rbegin(); it != linhas.rend(); ++it) {
        if (it->first == campo) {
            return it->second;
        }
    }
    return {};
}

QString ArquivoTef::linha(const QString& campo) const { return tem(campo) ? linhaDe(campo, valor(campo)) : QString(); }

std::optional<Money> LeValorTef(const QString& texto)
{
    // Up to 12 integer digits, with an optional comma or dot followed by one or two digits. A
    // separator with no digits after it, as in "12,", does not match.
    static const QRegularExpression forma(QStringLiteral("^([0-9]{1,12})(?:[.,]([0-9]{1,2}))?$"));
    const QString s = texto.trimmed();
    const auto m = forma.match(s);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const bool decimal = m.capturedLength(2) > 0;
    qint64 centavos = 0;
    if (decimal) {
        const qint64 inteiros = m.captured(1).toLongLong();
        // The check comes before multiplying, so inteiros * 100 cannot overflow; 999999999 is the
        // largest integer part accepted.
        if (inteiros > kMaxCentavosTef / 100) {
            return std::nullopt;
        }
        // One decimal is padded with a zero: "12,5" gives 1200 + 50 = 1250 cents, and "12,05"
        // gives 1205.
        centavos = inteiros * 100 + (m.captured(2) + QStringLiteral("0")).left(2).toLongLong();
    } else {
        centavos = m.captured(1).toLongLong();
    }
    if (centavos > kMaxCentavosTef) {
        return std::nullopt;
    }
    // Money is built with 100 units per cent, the same scale gravaDadosCopia divides by; 1250
    // cents become 125000 units.
    return Money::fromUnits(centavos * 100);
}

RespostaTef InterpretaRespostaTef(const QByteArray& bytes, bool siTef)
{
    RespostaTef r;
    // Each rejection starts from a fresh result, so nothing partly read leaks into it; only the
    // identification read so far is kept.
    const auto ilegivel = [&r](const QString& motivo) {
        RespostaTef x;
        x.motivo = motivo;
        x.identificacao = r.identificacao;
        return x;
    };

    static const QRegularExpression forma(QStringLiteral("^([0-9]{3}-[0-9]{3}) = (.*)$"));
    QHash<QString, QString> campos;
    QString mensagem;
    bool trailer = false;
    const QString texto = IniFile::decodeText(bytes);
    for (QString l : texto.split(QLatin1Char('\n'))) {
        while (l.endsWith(QLatin1Char('\r'))) {
            l.chop(1);
        }
        if (l.trimmed().isEmpty()) {
            continue;
        }
        // Once the trailer is seen, any later nonblank line rejects the whole file.
        if (trailer) {
            return ilegivel(QStringLiteral("linhas depois do fim"));
        }
        const auto m = forma.match(l);
        if (!m.hasMatch()) {
            return ilegivel(QStringLiteral("linha fora do formato: %1").arg(l.left(40)));
        }
        const QString campo = m.captured(1);
        const QString valor = m.captured(2);
        const auto ja = campos.constFind(campo);
        // Messages may come more than once (the last one is shown).
        if (ja != campos.constEnd() && *ja != valor && !campo.startsWith(QStringLiteral("030-"))) {
            return ilegivel(QStringLiteral("campo %1 repetido com outro valor").arg(campo));
        }
        // A repeated 030 line overwrites the earlier one here and in mensagem below.
        campos.insert(campo, valor);
        if (campo.startsWith(QStringLiteral("030-"))) {
            mensagem = valor;
        }
        if (campo == QStringLiteral("999-999")) {
            // "999-999 = " without its 0 is a trailer cut while written.
            if (valor != QStringLiteral("0")) {
                return ilegivel(QStringLiteral("linha final incompleta"));
            }
            trailer = true;
        }
    }
    if (!trailer) {
        return ilegivel(QStringLiteral("sem a linha final 999-999"));
    }
    const auto tem = [&](const char* c) { return campos.contains(QLatin1String(c)); };
    const auto valor = [&](const char* c) { return campos.value(QLatin1String(c)); };

    r.operacao = valor("000-000").trimmed();
    r.identificacao = valor("001-000").trimmed();
    r.ehCheque = r.operacao == QStringLiteral("CHQ");
    r.mensagem = mensagem;
    // An absent 009-000 counts as approved; any other value, such as "05", is a refusal.
    r.aprovado = !tem("009-000") || valor("009-000").trimmed() == QStringLiteral("0");

    // Amounts: every one present must read, whatever the manager kind.
    std::optional<Money> v003, v200, v210, v707, v708, v709;
    const struct {
        const char* campo;
        std::optional<Money>* destino;
    } valores[] = {{"003-000", &v003}, {"200-000", &v200}, {"210-081", &v210},
                   {"707-000", &v707}, {"708-000", &v708}, {"709-000", &v709}};
    for (const auto& v : valores) {
        if (tem(v.campo)) {
            *v.destino = LeValorTef(valor(v.campo));
            if (!*v.destino) {
                return ilegivel(QStringLiteral("valor ilegível em %1: %2")
                                    .arg(QLatin1String(v.campo), valor(v.campo).left(40)));
            }
        }
    }
    // Counts.
    std::optional<int> c018, c028, c0281, c710, c712, c714;
    const struct {
        const char* campo;
        std::optional<int>* destino;
    } contagens[] = {{"018-000", &c018}, {"028-000", &c028}, {"028-001", &c0281},
                     {"710-000", &c710}, {"712-000", &c712}, {"714-000", &c714}};
    for (const auto& c : contagens) {
        // A blank count is no count (the instalments "when not blank").
        if (tem(c.campo) && !valor(c.campo).trimmed().isEmpty()) {
            *c.destino = leContagem(valor(c.campo));
            if (!*c.destino) {
                return ilegivel(QStringLiteral("número ilegível em %1: %2")
                                    .arg(QLatin1String(c.campo), valor(c.campo).left(40)));
            }
        }
    }

    // Each manager kind takes its result only from its own fields, but the other kind's amounts
    // must still have read above.
    if (siTef) {
        r.valorOriginal = v003.value_or(Money());
        r.saque = v200.value_or(Money());
        if (v210) {
            // The amount after the discount: never above the amount.
            if (!v003 || *v210 > *v003) {
                return ilegivel(QStringLiteral("valor com desconto (210-081) acima do valor (003-000)"));
            }
            // For example, 003-000 = 10000 and 210-081 = 9000 give a discount of 10,00.
            r.desconto = *v003 - *v210;
        }
    } else {
        r.valorOriginal = v707.value_or(Money());
        r.saque = v708.value_or(Money());
        r.desconto = v709.value_or(Money());
        // Only the discount is compared with 707-000, and only when 707-000 is present; cash-back
        // is not checked here.
        if (v707 && r.desconto > *v707) {
            return ilegivel(QStringLiteral("desconto (709-000) acima do valor original (707-000)"));
        }
    }

    r.quantLinhas = c028.value_or(0);
    // Receipt lines count only for an approved response.
    r.possui29 = r.aprovado && r.quantLinhas >= 1;
    if (r.aprovado) {
        r.nomeRede = valor("010-000");
        r.codTrans = valor("011-000");
        r.nsu = valor("012-000");
        // A count of 0 leaves the default of one instalment.
        if (c018 && *c018 >= 1) {
            r.parcelas = *c018;
        }
        r.data = valor("022-000");
        r.hora = valor("023-000");
        r.transacao = valor("025-000");
        r.finalizacao = valor("027-000");
        r.linhaCorte = c0281.value_or(0);
        r.possui711 = c710.value_or(0) >= 1;
        r.possui713 = c712.value_or(0) >= 1;
        r.possui715 = c714.value_or(0) >= 1;
    }
    r.legivel = true;
    return r;
}

} // namespace pdv
