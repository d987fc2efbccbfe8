// An emulated SAT unit behind the standard SAT API (plain C functions that
// take the session number first and answer a "|"-separated text).
//
// It checks the essentials of what a unit checks in a sale (well-formed XML
// without namespace, layout version, CNPJs and their check digits, signAC,
// numbering of the items, the decimals of each number, payments covering the
// total, no element that only the unit may write) and answers like one: a
// CF-e with the unit's elements added (access key with its check digit, cNF,
// nserieSAT, nCFe, dates, computed totals, the QR code signature), in base64;
// or 06010 with the reason code and a text. It does not sign: the document
// carries no Signature.
//
// Settings (environment):
//   PDV_SATEMU_DIR       folder of the state shared by every caller (last
//                        sale, last session and its answer, CF-e counter);
//                        default /tmp/pdv-satemu-<uid>
//   PDV_SATEMU_CENARIO   normal (default), recusa (every sale refused, 06010
//                        1999), ocupado (every call answers xx098),
//                        sem-resposta (every call blocks until released),
//                        lixo (an answer that is no answer), vazio (an
//                        empty answer), sessao-errada
//                        (echoes another session number). Without it, the
//                        file "cenario" in the state folder, else the file
//                        "satemu.cenario" beside this library.
//   PDV_SATEMU_CODIGO    activation code it accepts (default 12345678)
//   PDV_SATEMU_AGORA     AAAAMMDDHHMMSS the unit's clock shows (default: now)
//
// A blocked call is released by pdv_satemu_liberar() or by a file "liberar"
// in the state folder, and gives up by itself after 60 s.

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QXmlStreamReader>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Gives every function below C linkage and default visibility, so a loader can find each one by
// its plain name, such as ConsultarSAT, with dlsym.
#define API extern "C" __attribute__((visibility("default")))

namespace {

// The unit's serial number. It is written into nserieSAT, into the status answer and into every
// access key, where its 9 digits fill the serial's place in the 43-digit base.
const char* const kSerie = "900004019";
const char* const kUF = "35";
const char* const kVersaoSB = "010000";

// Each thread keeps its own answer buffer. The pointer a call hands back stays valid until the
// same thread makes its next call, and callers on other threads cannot overwrite it.
thread_local std::string g_resposta;

// Copies the text as UTF-8 into the thread's buffer and returns a pointer into that buffer, not
// into the temporary QString.
const char* responde(const QString& texto)
{
    g_resposta = texto.toStdString();
    return g_resposta.c_str();
}

// A variable that is set but empty counts as unset and yields the default.
QString env(const char* nome, const QString& padrao = {})
{
    const QByteArray v = qgetenv(nome);
    return v.isEmpty() ? padrao : QString::fromLocal8Bit(v);
}

// Runs mkpath on every lookup, so the folder exists before any file in it (lock, state, cenario,
// liberar) is opened or checked.
QString pastaEstado()
{
    const QString p = env("PDV_SATEMU_DIR", QStringLiteral("/tmp/pdv-satemu-%1").arg(getuid()));
    QDir().mkpath(p);
    return p;
}

// Read again on every API call, so changing the variable or either file changes the next call's
// behaviour without reloading the library.
QString cenario()
{
    QString c = env("PDV_SATEMU_CENARIO");
    if (c.isEmpty()) {
        QFile f(pastaEstado() + QStringLiteral("/cenario"));
        if (f.open(QIODevice::ReadOnly)) {
            // trimmed() lets a file written with a trailing newline, such as "recusa\n", still
            // match the scenario names.
            c = QString::fromUtf8(f.readAll()).trimmed();
        }
    }
    if (c.isEmpty()) {
        Dl_info info{};
        // dladdr on one of this library's own functions yields the path of the loaded shared
        // object, so satemu.cenario is looked for beside the library and not in the working
        // directory.
        if (dladdr(reinterpret_cast<void*>(&cenario), &info) && info.dli_fname) {
            QFile f(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + QStringLiteral("/satemu.cenario"));
            if (f.open(QIODevice::ReadOnly)) {
                c = QString::fromUtf8(f.readAll()).trimmed();
            }
        }
    }
    // Any text other than the known scenario names reaches imposto() and EnviarDadosVenda
    // unmatched, and the unit then behaves as in "normal".
    return c.isEmpty() ? QStringLiteral("normal") : c;
}

// The clock the unit shows. A value that does not parse as yyyyMMddhhmmss, such as "2024", falls
// back to the real current time without any error.
QDateTime agora()
{
    const QString a = env("PDV_SATEMU_AGORA");
    if (!a.isEmpty()) {
        // With PDV_SATEMU_AGORA fixed, every sale and cancellation gets the same dates. A later
        // cancellation then never exceeds the 30-minute limit.
        const QDateTime d = QDateTime::fromString(a, QStringLiteral("yyyyMMddhhmmss"));
        if (d.isValid()) {
            return d;
        }
    }
    return QDateTime::currentDateTime();
}

// ---- the blocked calls of "sem-resposta"

std::mutex g_mtx;
// Wakes blocked calls early when pdv_satemu_liberar() bumps the generation. Without it, they would
// only notice on the next 20 ms timeout.
std::condition_variable g_cv;
// Release counter. A blocked call remembers the value it started with and stops waiting once the
// counter has moved, so one release frees every call blocked so far but not calls that start
// later.
unsigned g_geracao = 0;

void bloqueia()
{
    // The mutex is taken for the whole wait, but wait_for gives it up while sleeping. That lets
    // other blocked calls and pdv_satemu_liberar() get in.
    std::unique_lock<std::mutex> g(g_mtx);
    const unsigned minha = g_geracao;
    const QString arquivo = pastaEstado() + QStringLiteral("/liberar");
    const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Three ways out: a release after this call began, a "liberar" file in the state folder, or 60
    // s gone. Because the file is only tested, never deleted, every later call also passes
    // straight through while the file exists.
    while (g_geracao == minha && !QFile::exists(arquivo) && std::chrono::steady_clock::now() < fim) {
        // The 20 ms timeout is what makes the "liberar" file and the deadline noticed. Only the
        // generation change is signalled through the condition variable.
        g_cv.wait_for(g, std::chrono::milliseconds(20));
    }
}

// ---- state shared by every caller: a key=value file under an exclusive lock

class Estado {
public:
    // Locking comes first and reading second, so the values read are those the previous holder
    // left. The lock is held until the destructor, which serialises whole API calls across threads
    // and processes.
    Estado() : m_arquivo(pastaEstado() + QStringLiteral("/estado.txt"))
    {
        // The lock is a separate file because estado.txt is replaced by rename in the destructor.
        // A lock on a file that gets replaced would not exclude a caller that opens the new one.
        m_fd = ::open(QFile::encodeName(pastaEstado() + QStringLiteral("/estado.lock")).constData(), O_RDWR | O_CREAT, 0600);
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_EX);
        }
        QFile f(m_arquivo);
        if (f.open(QIODevice::ReadOnly)) {
            // Each line is split at its first '='. A value may therefore contain '=', while lines
            // without '=' or beginning with it are skipped.
            for (const QByteArray& l : f.readAll().split('\n')) {
                const int i = l.indexOf('=');
                if (i > 0) {
                    m_v[QString::fromUtf8(l.left(i))] = QString::fromUtf8(l.mid(i + 1));
                }
            }
        }
    }
    // Writes only when set() was called. The full map goes to estado.txt.novo and is then renamed
    // over estado.txt, so a reader never sees a half-written file. The lock is released only after
    // the rename.
    ~Estado()
    {
        if (m_mudou) {
            QFile f(m_arquivo + QStringLiteral(".novo"));
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                for (const auto& [k, v] : m_v) {
                    f.write(k.toUtf8() + '=' + v.toUtf8() + '\n');
                }
                f.close();
                ::rename(QFile::encodeName(f.fileName()).constData(), QFile::encodeName(m_arquivo).constData());
            }
        }
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
    }
    // Read-only lookup: a missing key yields an empty QString and nothing is inserted. Callers use
    // that emptiness to mean "no sale yet" or "no session".
    QString operator[](const QString& k) const
    {
        auto it = m_v.find(k);
        return it == m_v.end() ? QString() : it->second;
    }
    // Marks the state dirty, so the destructor rewrites the file even when the value equals the
    // old one.
    void set(const QString& k, const QString& v)
    {
        m_v[k] = v;
        m_mudou = true;
    }

private:
    // Path of the key=value file, taken from the state folder at construction.
    QString m_arquivo;
    // Descriptor of estado.lock, or -1 when it could not be opened, in which case no lock is taken
    // or released.
    int m_fd = -1;
    // Ordered map, so the file is always written with keys in sorted order.
    std::map<QString, QString> m_v;
    bool m_mudou = false;
};

// Every answer is kept as that of its session: ConsultarNumeroSessao gives
// back the one of the session just before (as the tested units do).
const char* fim(Estado& e, int sessao, const QString& texto)
{
    // Records the session and its answer for ConsultarNumeroSessao. Answers produced by a scenario
    // bypass this function and are never recorded.
    e.set(QStringLiteral("ultimaSessao"), QString::number(sessao));
    // Stored as base64 so that an answer holding newlines, such as a multi-line reason, stays on
    // one line of the key=value file.
    e.set(QStringLiteral("ultimaResposta"), QString::fromLatin1(texto.toUtf8().toBase64()));
    return responde(texto);
}

// The short answer shape. For example, session 5, code "08000" and message "SAT em operacao" give
// "5|08000|SAT em operacao||".
QString padrao(int sessao, const QString& codigo, const QString& mensagem)
{
    return QStringLiteral("%1|%2|%3||").arg(sessao).arg(codigo, mensagem);
}

// ---- numbers and documents

bool digitos(const QString& s, int n) { return s.size() == n && QRegularExpression(QStringLiteral("^\\d+$")).match(s).hasMatch(); }

// Both check digits use weights 2..9 restarting at 2, applied from the rightmost digit leftwards.
// The first digit covers digits 0-11 and must equal digit 12. The second covers digits 0-12 and
// must equal digit 13. A remainder of 0 or 1 gives digit 0.
bool cnpjValido(const QString& c)
{
    if (!digitos(c, 14)) {
        return false;
    }
    auto dv = [&](int n) {
        int soma = 0, peso = 2;
        for (int i = n - 1; i >= 0; --i) {
            soma += (c.at(i).unicode() - '0') * peso;
            // Weight cycle 2,3,4,5,6,7,8,9,2,3,... For 12 digits, the leftmost two get weights 5
            // and 4.
            peso = peso == 9 ? 2 : peso + 1;
        }
        const int r = soma % 11;
        return r < 2 ? 0 : 11 - r;
    };
    return dv(12) == c.at(12).unicode() - '0' && dv(13) == c.at(13).unicode() - '0';
}

// Rejects anything that is not 11 digits, and the eleven-equal-digit strings such as
// "11111111111", whose check digits would otherwise come out right.
bool cpfValido(const QString& c)
{
    if (!digitos(c, 11) || c == QString(11, c.at(0))) {
        return false;
    }
    auto dv = [&](int n) {
        int soma = 0;
        for (int i = 0; i < n; ++i) {
            // The weights fall from n+1 to 2 across the digits. For the first check digit (n=9)
            // the leftmost digit is weighted 10 and the ninth 2.
            soma += (c.at(i).unicode() - '0') * (n + 1 - i);
        }
        // sum*10 mod 11, with 10 mapped to 0. For example, a sum of 210 gives 2100 % 11 = 10, so
        // the digit is 0.
        const int r = soma * 10 % 11;
        return r == 10 ? 0 : r;
    };
    return dv(9) == c.at(9).unicode() - '0' && dv(10) == c.at(10).unicode() - '0';
}

// Check digit of the 43-digit key base. The weights are the same as for the CNPJ, but the result
// is 11 minus the remainder, with 10 and 11 mapped to 0. So a remainder of 0 or 1 gives 0 and a
// remainder of 5 gives 6.
int digitoChave(const QString& base43)
{
    int soma = 0, peso = 2;
    for (int i = base43.size() - 1; i >= 0; --i) {
        soma += (base43.at(i).unicode() - '0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int dv = 11 - soma % 11;
    return dv >= 10 ? 0 : dv;
}

// A number with one of the allowed counts of decimals (dot, no sign, no
// thousands), in ten-thousandths.
bool numero(const QString& s, std::initializer_list<int> casas, qint64* v)
{
    // Up to 12 integer digits and 1 to 4 decimals. A sign, comma, exponent or missing decimal part
    // fails, so "10" and "10," are both rejected.
    static const QRegularExpression re(QStringLiteral("^(\\d{1,12})\\.(\\d{1,4})$"));
    const auto m = re.match(s);
    if (!m.hasMatch()) {
        return false;
    }
    const QString d = m.captured(2);
    bool ok = false;
    // Accepts only when the decimal count is one of those listed. "1.5" fails where {2} is asked,
    // even though the value is the same as "1.50".
    for (int c : casas) {
        ok = ok || d.size() == c;
    }
    if (!ok) {
        return false;
    }
    *v = m.captured(1).toLongLong() * 10000 + d.leftJustified(4, QLatin1Char('0')).toLongLong();
    return true;
}

// Formats cents with two decimals: 1234 gives "12.34" and 5 gives "0.05".
QString centavos(qint64 c) { return QStringLiteral("%1.%2").arg(c / 100).arg(c % 100, 2, 10, QLatin1Char('0')); }

// Integer division rounding half up for non-negative values. For example, (15, 10) gives 2 and
// (14, 10) gives 1.
qint64 arredonda(qint64 valor, qint64 divisor) { return (valor + divisor / 2) / divisor; }

// 344 characters of base64, standing for the unit's QR code signature.
QString assinaturaQR(const QString& chave)
{
    // The 256 bytes come out as 344 base64 characters.
    QByteArray b(256, 0);
    quint32 x = 2166136261u;
    for (QChar c : chave) {
        // Folds each character of the key into a 32-bit hash, so the same key always gives the
        // same bytes. The cancellation's signature and the sale answer's last field therefore
        // repeat exactly what went into the document.
        x = (x ^ c.unicode()) * 16777619u;
    }
    for (char& c : b) {
        // A linear congruential step per byte, keeping the top 8 bits of the 32-bit state.
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    return QString::fromLatin1(b.toBase64());
}

// Looks up the first child element of that name. A missing child yields a null element, and
// texto() then yields an empty string, so absent and empty are alike to callers of texto().
QDomElement filho(const QDomElement& e, const char* nome) { return e.firstChildElement(QLatin1String(nome)); }
QString texto(const QDomElement& e, const char* nome) { return filho(e, nome).text(); }

// Builds an element holding one text node. The caller decides where it goes in the tree.
QDomElement novo(QDomDocument& d, const char* nome, const QString& valor)
{
    QDomElement e = d.createElement(QLatin1String(nome));
    e.appendChild(d.createTextNode(valor));
    return e;
}

// Thrown by the sale checks and caught in EnviarDadosVenda. cccc becomes the reason code after
// 06010, and motivo the text after "Rejeição: ".
struct Rejeicao {
    QString cccc;
    QString motivo;
};

// ---- the sale

struct Emitido {
    // The 44-digit access key, without the "CFe" prefix.
    QString chave;
    // The buyer's CPF or CNPJ as sent, or empty for a sale without one.
    QString doc;
    // The sale total in cents.
    qint64 vCFe = 0;
    // The completed CF-e serialised with no indentation, which is what goes out in base64.
    QByteArray xml;
};

// The unit's identity of a new document: its number (the next of the
// unit's counter), a code that varies with the moment, and the access key
// made of them (sat.md section 4.2). `semente` keeps sales and
// cancellations from drawing the same codes.
struct IdentidadeCFe {
    // The counter's new value, which fills 6 digits of the key.
    int nCFe = 0;
    // Six-digit code derived from the moment and the number.
    QString cNF;
    // Check digit of the key, also written as cDV.
    int dv = 0;
    // The 43-digit base followed by its check digit.
    QString chave;
};

IdentidadeCFe novaIdentidade(Estado& estado, const QDateTime& quando, const QString& cnpjEmit, int divisor,
                             int semente)
{
    IdentidadeCFe id;
    // The counter is advanced and stored at once. Each call therefore uses up a number, whether
    // for a sale or a cancellation, and the two share one sequence.
    id.nCFe = estado[QStringLiteral("nCFe")].toInt() + 1;
    estado.set(QStringLiteral("nCFe"), QString::number(id.nCFe));
    // Example: 1000000000007 ms / 7 = 142857142858. Adding nCFe 1 × 7919 gives 142857150777, and
    // mod 1000000 that is 150777, so cNF is "150777".
    id.cNF = QStringLiteral("%1").arg((quando.toMSecsSinceEpoch() / divisor + id.nCFe * semente) % 1000000, 6, 10,
                                      QLatin1Char('0'));
    // UF (2) + yyMM (4) + CNPJ (14) + model "59" (2) + serial (9) + number (6) + cNF (6) = 43
    // digits. This assumes cnpjEmit has 14 digits, which both callers ensure.
    const QString base43 = QLatin1String(kUF) + quando.toString(QStringLiteral("yyMM")) + cnpjEmit +
                           QStringLiteral("59") + QLatin1String(kSerie) +
                           QStringLiteral("%1").arg(id.nCFe, 6, 10, QLatin1Char('0')) + id.cNF;
    id.dv = digitoChave(base43);
    id.chave = base43 + QString::number(id.dv);
    return id;
}

// The elements of ide the unit fills, in front of what the checkout sent.
void insereIdentidade(QDomDocument& d, QDomElement& ide, const IdentidadeCFe& id, const QDateTime& quando,
                      bool comAmbiente)
{
    // The unit's ide elements in layout order. tpAmb is added only for a sale.
    std::vector<std::pair<const char*, QString>> campos{
        {"cUF", QLatin1String(kUF)},
        {"cNF", id.cNF},
        {"mod", QStringLiteral("59")},
        {"nserieSAT", QLatin1String(kSerie)},
        {"nCFe", QStringLiteral("%1").arg(id.nCFe, 6, 10, QLatin1Char('0'))},
        {"dEmi", quando.toString(QStringLiteral("yyyyMMdd"))},
        {"hEmi", quando.toString(QStringLiteral("hhmmss"))},
        {"cDV", QString::number(id.dv)}};
    if (comAmbiente) {
        campos.emplace_back("tpAmb", QStringLiteral("2"));
    }
    // Every new element is inserted before this same original first child, so they keep the list's
    // order and all come ahead of what the checkout sent (CNPJ, signAC, numeroCaixa).
    const QDomNode primeiro = ide.firstChild();
    for (const auto& [nome, valor] : campos) {
        ide.insertBefore(novo(d, nome, valor), primeiro);
    }
}

// The children elements of `e`, by name.
QStringList filhos(const QDomElement& e)
{
    // Only element children are listed, so text and comment nodes do not count. Callers compare
    // the result against an exact list, such as {"CST"}.
    QStringList r;
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        r << c.tagName();
    }
    return r;
}

// A rate of the layout: digits, a dot and two decimals, up to 5 characters.
bool taxa(const QString& t, qint64* v) { return t.size() <= 5 && numero(t, {2}, v); }

// The item's ICMS group: exactly one of the four, the code one of those the
// group takes (1472, 1475, 1476, 1477), the origin 0-8 (1471), the rate
// (1473). A sale does not mix the Simples groups with the normal regime's.
// Answers the ICMS the unit computes on the item's value.
qint64 impostoIcms(QDomDocument& d, const QDomElement& imposto, qint64 vItem, int* simples)
{
    // An item must carry exactly one of ICMS or ISSQN. An ISSQN item returns 0 and leaves the
    // regime undecided.
    const QDomElement icms = filho(imposto, "ICMS");
    const QDomElement issqn = filho(imposto, "ISSQN");
    if (icms.isNull() == issqn.isNull()) {
        throw Rejeicao{QStringLiteral("1999"), QStringLiteral("item sem ICMS nem ISSQN, ou com os dois")};
    }
    if (icms.isNull()) {
        return 0;
    }
    const QStringList grupos = filhos(icms);
    static const QStringList conhecidos{QStringLiteral("ICMS00"), QStringLiteral("ICMS40"), QStringLiteral("ICMSSN102"),
                                        QStringLiteral("ICMSSN900")};
    // Any name outside these four, or two groups at once, fails with 1999 before the per-group
    // codes are looked at.
    if (grupos.size() != 1 || !conhecidos.contains(grupos.first())) {
        throw Rejeicao{QStringLiteral("1999"), QStringLiteral("ICMS deve ter um grupo: %1").arg(grupos.join(QLatin1Char(',')))};
    }
    QDomElement g = icms.firstChildElement();
    const QString nome = g.tagName();
    const bool sn = nome.startsWith(QLatin1String("ICMSSN"));
    // The first ICMS item fixes the regime (0 normal, 1 Simples). Any later item in the other
    // regime rejects the sale. ISSQN items never reach this test.
    if (*simples >= 0 && *simples != int(sn)) {
        throw Rejeicao{QStringLiteral("1999"), QStringLiteral("grupos do Simples e do regime normal na mesma venda")};
    }
    *simples = int(sn);
    const QString orig = texto(g, "Orig");
    // Compared as text: a single character from "0" to "8". "9", "08" and an empty Orig all fail.
    if (orig.size() != 1 || orig < QLatin1String("0") || orig > QLatin1String("8")) {
        throw Rejeicao{QStringLiteral("1471"), QStringLiteral("Orig invalida")};
    }
    struct Regra {
        const char* grupo;
        const char* tag;
        QStringList codigos;
        const char* cccc;
        bool aliquota;
    };
    // For each group: the tag holding the code, the codes allowed, the reason code for a bad code,
    // and whether the group carries pICMS and so an ICMS value.
    static const Regra regras[] = {
        {"ICMS00", "CST", {"00", "20", "90"}, "1472", true},
        {"ICMS40", "CST", {"40", "41", "50", "60"}, "1475", false},
        {"ICMSSN102", "CSOSN", {"102", "300", "500"}, "1476", false},
        {"ICMSSN900", "CSOSN", {"900"}, "1477", true},
    };
    for (const Regra& r : regras) {
        if (nome != QLatin1String(r.grupo)) {
            continue;
        }
        const QString codigo = texto(g, r.tag);
        if (!r.codigos.contains(codigo)) {
            throw Rejeicao{QLatin1String(r.cccc), QStringLiteral("%1 %2 invalido no grupo %3").arg(QLatin1String(r.tag), codigo, nome)};
        }
        if (!r.aliquota) {
            return 0;
        }
        qint64 v = 0;
        if (!taxa(texto(g, "pICMS"), &v)) {
            throw Rejeicao{QStringLiteral("1473"), QStringLiteral("pICMS invalido")};
        }
        // vItem is in cents and the rate in ten-thousandths of a percent point. For 10.00 at
        // 18.00: 1000 × 180000 / 1000000 = 180 cents, that is 1.80.
        const qint64 valor = arredonda(vItem * v, 1000000);
        // vICMS goes right after pICMS, where the layout places it.
        g.insertAfter(novo(d, "vICMS", centavos(valor)), filho(g, "pICMS"));
        return valor;
    }
    return 0;
}

// PIS or COFINS of an item: exactly one group, the CST one of those the
// group takes (1478.. for PIS, 1490.. for COFINS), the values the group
// asks for. Answers the value the unit computes.
qint64 contribuicao(QDomDocument& d, const QDomElement& imposto, const char* nome)
{
    const QString n = QLatin1String(nome);
    const bool pis = n == QLatin1String("PIS");
    // The reason code is chosen once, so every failure of this contribution answers with the same
    // code (1478 for PIS, 1490 for COFINS).
    const QString cccc = QLatin1String(pis ? "1478" : "1490");
    const QDomElement e = filho(imposto, nome);
    const QStringList grupos = filhos(e);
    // A missing PIS or COFINS gives an empty child list and is caught by the same test as a group
    // with several children.
    if (e.isNull() || grupos.size() != 1) {
        throw Rejeicao{cccc, QStringLiteral("%1 deve ter um grupo").arg(n)};
    }
    QDomElement g = e.firstChildElement();
    // The group's kind is its name with "PIS" or "COFINS" cut off. For example, PISAliq gives
    // "Aliq" and COFINSOutr gives "Outr".
    const QString grupo = g.tagName().mid(n.size());
    static const std::map<QString, QStringList> csts{
        {QStringLiteral("Aliq"), {"01", "02", "05"}}, {QStringLiteral("Qtde"), {"03"}},
        {QStringLiteral("NT"), {"04", "06", "07", "08", "09"}}, {QStringLiteral("SN"), {"49"}},
        {QStringLiteral("Outr"), {"99"}}};
    const auto regra = csts.find(grupo);
    const QString cst = texto(g, "CST");
    if (regra == csts.end() || !regra->second.contains(cst)) {
        throw Rejeicao{cccc, QStringLiteral("CST %1 invalido no grupo %2").arg(cst, g.tagName())};
    }
    const QString tagAliq = pis ? QStringLiteral("pPIS") : QStringLiteral("pCOFINS");
    const QString tagValor = pis ? QStringLiteral("vPIS") : QStringLiteral("vCOFINS");
    // Groups for untaxed and Simples items may hold only CST, and they yield no value.
    if (grupo == QLatin1String("NT") || grupo == QLatin1String("SN")) {
        if (filhos(g) != QStringList{QStringLiteral("CST")}) {
            throw Rejeicao{cccc, QStringLiteral("%1 leva so o CST").arg(g.tagName())};
        }
        return 0;
    }
    qint64 valor = 0, a = 0, b = 0;
    // Outr is computed by base value when it carries vBC, and by quantity otherwise. Aliq always
    // takes the value path and Qtde the quantity path.
    const bool porValor = !filho(g, "vBC").isNull();
    if (grupo == QLatin1String("Qtde") || (grupo == QLatin1String("Outr") && !porValor)) {
        if (!numero(texto(g, "qBCProd"), {4}, &a) || !numero(texto(g, "vAliqProd"), {4}, &b)) {
            throw Rejeicao{cccc, QStringLiteral("%1 invalido").arg(g.tagName())};
        }
        // Both operands are in ten-thousandths, so the product is in 1e-8 and dividing by 1e6
        // yields cents. For example, 2.0000 × 0.1234 = 24680000, rounded to 25 cents.
        valor = arredonda(a * b, 1000000);
    } else {
        if (!numero(texto(g, "vBC"), {2}, &a) || !numero(texto(g, tagAliq.toLatin1().constData()), {4}, &b)) {
            throw Rejeicao{cccc, QStringLiteral("%1 invalido").arg(g.tagName())};
        }
        // vBC, with 2 decimals, is turned into cents; the rate, with 4 decimals, is a fraction in
        // ten-thousandths. For 100.00 at 0.0165: 10000 × 165 = 1650000, rounded / 10000 gives 165
        // cents.
        valor = arredonda(a / 100 * b, 10000);
    }
    // The computed value is appended as the group's last child.
    g.appendChild(novo(d, tagValor.toLatin1().constData(), centavos(valor)));
    return valor;
}

// The bytes are UTF-8 and the declaration, when there is one, says so: the
// tax authority takes no other encoding, and bytes of another code page
// under a UTF-8 declaration are not a document.
void confereCodificacao(const QByteArray& dados)
{
    // Reads only up to the XML declaration or the first element, enough for documentEncoding() to
    // report what the declaration names.
    QXmlStreamReader r(dados);
    while (!r.atEnd() && r.readNext() != QXmlStreamReader::StartDocument && !r.isStartElement()) {
    }
    const QString declarada = r.documentEncoding().toString();
    // A missing encoding attribute passes. Only a declaration naming another encoding is refused,
    // and the name is compared ignoring case, so "utf-8" is accepted.
    if (!declarada.isEmpty() && declarada.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0) {
        throw Rejeicao{QStringLiteral("1999"), QStringLiteral("codificação %1 declarada; só UTF-8 é aceita").arg(declarada)};
    }
    // The whole buffer is decoded in one stateless pass. Any invalid sequence, including one cut
    // off at the end, leaves hasError() set.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)utf8.decode(dados);
    if (utf8.hasError()) {
        throw Rejeicao{QStringLiteral("1999"), QStringLiteral("bytes que não são UTF-8 sob a declaração UTF-8")};
    }
}

// One text of `min` to `max` characters, present.
void exigeTexto(const QDomElement& grupo, const char* nome, int min, int max, const char* cccc = "1999")
{
    // Length is counted in UTF-16 units of the element's text, including whitespace. A missing
    // element fails even when min is 0.
    const QDomElement e = filho(grupo, nome);
    const int n = int(e.text().size());
    if (e.isNull() || n < min || n > max) {
        throw Rejeicao{QLatin1String(cccc), QStringLiteral("%1/%2 ausente ou fora do tamanho (%3 a %4)")
                                                .arg(grupo.tagName(), QLatin1String(nome)).arg(min).arg(max)};
    }
}

// Checks run in a fixed order, and the first failure throws its Rejeicao. State is touched only
// from novaIdentidade on, after the payment check, so a refused sale uses up no CF-e number and
// leaves the last sale's record as it was.
Emitido emiteVenda(const QByteArray& dados, Estado& estado)
{
    confereCodificacao(dados);
    QDomDocument d;
    if (!d.setContent(dados)) {
        throw Rejeicao{QStringLiteral("1999"), QStringLiteral("XML mal formado")};
    }
    QDomElement raiz = d.documentElement();
    // A default namespace also fails, since setContent is called without namespace processing, so
    // the namespace and prefix tests only add to the name check.
    if (raiz.tagName() != QLatin1String("CFe") || !raiz.namespaceURI().isEmpty() || raiz.prefix().size()) {
        throw Rejeicao{QStringLiteral("1999"), QStringLiteral("raiz CFe esperada, sem namespace")};
    }
    // If infCFe is missing, the element is null and its attribute is empty, so the sale fails on
    // versaoDadosEnt (1004).
    QDomElement inf = filho(raiz, "infCFe");
    const QString versao = inf.attribute(QStringLiteral("versaoDadosEnt"));
    if (versao != QLatin1String("0.06") && versao != QLatin1String("0.07") && versao != QLatin1String("0.08")) {
        throw Rejeicao{QStringLiteral("1004"), QStringLiteral("versaoDadosEnt invalida")};
    }
    // Id and versao are written by the unit on success. A document that already has them is
    // refused.
    if (inf.hasAttribute(QStringLiteral("Id")) || inf.hasAttribute(QStringLiteral("versao"))) {
        throw Rejeicao{QStringLiteral("1999"), QStringLiteral("atributo de origem SAT enviado pelo AC")};
    }
    QDomElement ide = filho(inf, "ide"), emitente = filho(inf, "emit"), dest = filho(inf, "dest"), total = filho(inf, "total"),
                pgto = filho(inf, "pgto");
    if (ide.isNull() || emitente.isNull() || dest.isNull() || total.isNull() || pgto.isNull()) {
        throw Rejeicao{QStringLiteral("1999"), QStringLiteral("grupo obrigatorio ausente")};
    }
    // Elements the unit itself adds to ide. Any of them sent by the checkout rejects the sale.
    for (const char* sat : {"cUF", "cNF", "mod", "nserieSAT", "nCFe", "dEmi", "hEmi", "cDV", "tpAmb", "assinaturaQRCODE"}) {
        if (!filho(ide, sat).isNull()) {
            throw Rejeicao{QStringLiteral("1999"), QStringLiteral("elemento ide/%1 de origem SAT").arg(QLatin1String(sat))};
        }
    }
    for (const char* sat : {"xNome", "xFant", "enderEmit", "cRegTrib"}) {
        if (!filho(emitente, sat).isNull()) {
            throw Rejeicao{QStringLiteral("1999"), QStringLiteral("elemento emit/%1 de origem SAT").arg(QLatin1String(sat))};
        }
    }
    // The CNPJ inside ide is the software house's, checked with its check digits.
    if (!cnpjValido(texto(ide, "CNPJ"))) {
        throw Rejeicao{QStringLiteral("1224"), QStringLiteral("CNPJ da software house invalido")};
    }
    if (texto(ide, "signAC").trimmed().isEmpty()) {
        throw Rejeicao{QStringLiteral("1222"), QStringLiteral("signAC ausente")};
    }
    // Exactly 3 digits, so "1" must be sent as "001".
    if (!digitos(texto(ide, "numeroCaixa"), 3)) {
        throw Rejeicao{QStringLiteral("1999"), QStringLiteral("numeroCaixa deve ter 3 digitos")};
    }
    const QString cnpjEmit = texto(emitente, "CNPJ");
    if (!cnpjValido(cnpjEmit)) {
        throw Rejeicao{QStringLiteral("1207"), QStringLiteral("CNPJ do emitente invalido")};
    }
    if (texto(emitente, "IE").trimmed().isEmpty()) {
        throw Rejeicao{QStringLiteral("1229"), QStringLiteral("IE do emitente ausente")};
    }
    // The ISS regime: the codes 1 to 5, and only with the municipal registration.
    if (!filho(emitente, "cRegTribISSQN").isNull()) {
        const QString reg = texto(emitente, "cRegTribISSQN");
        if (reg.size() != 1 || reg < QLatin1String("1") || reg > QLatin1String("5")) {
            throw Rejeicao{QStringLiteral("1999"), QStringLiteral("cRegTribISSQN %1 fora de 1 a 5").arg(reg)};
        }
        if (filho(emitente, "IM").isNull()) {
            throw Rejeicao{QStringLiteral("1999"), QStringLiteral("cRegTribISSQN sem IM")};
        }
    }
    // The delivery group is optional, but when present each of its texts must fit its length and
    // UF must be two capital letters.
    const QDomElement entrega = filho(inf, "entrega");
    if (!entrega.isNull()) {
        exigeTexto(entrega, "xLgr", 2, 60);
        exigeTexto(entrega, "nro", 1, 60);
        exigeTexto(entrega, "xBairro", 1, 60);
        exigeTexto(entrega, "xMun", 2, 60);
        if (!QRegularExpression(QStringLiteral("^[A-Z]{2}$")).match(texto(entrega, "UF")).hasMatch()) {
            throw Rejeicao{QStringLiteral("1999"), QStringLiteral("entrega/UF invalida")};
        }
    }
    // A CNPJ takes precedence over a CPF. With neither, doc stays empty and the sale is anonymous.
    // The cancellation later compares against this value.
    QString doc;
    if (!filho(dest, "CNPJ").isNull()) {
        doc = texto(dest, "CNPJ");
        if (!cnpjValido(doc)) {
            throw Rejeicao{QStringLiteral("1235"), QStringLiteral("CNPJ do destinatario invalido")};
        }
    } else if (!filho(dest, "CPF").isNull()) {
        doc = texto(dest, "CPF");
        if (!cpfValido(doc)) {
            throw Rejeicao{QStringLiteral("1237"), QStringLiteral("CPF do destinatario invalido")};
        }
    }

    // Items: vProd, the item's own discount/surcharge, then the split of the
    // subtotal's.
    struct Item {
        // Values in cents. rat is the item's share of the subtotal discount or surcharge.
        QDomElement prod, imposto;
        qint64 vProd = 0, vDesc = 0, vOutro = 0, rat = 0;
    };
    QList<Item> itens;
    int n = 0;
    // Items must be numbered 1, 2, 3... in document order. A gap, a repeat or a missing nItem
    // gives 1019.
    for (QDomElement det = filho(inf, "det"); !det.isNull(); det = det.nextSiblingElement(QStringLiteral("det"))) {
        ++n;
        if (det.attribute(QStringLiteral("nItem")) != QString::number(n)) {
            throw Rejeicao{QStringLiteral("1019"), QStringLiteral("nItem fora de sequencia")};
        }
        Item it;
        it.prod = filho(det, "prod");
        it.imposto = filho(det, "imposto");
        // Values the unit computes. Sending any of them rejects the sale.
        for (const char* sat : {"vProd", "vItem", "vRatDesc", "vRatAcr"}) {
            if (!filho(it.prod, sat).isNull()) {
                throw Rejeicao{QStringLiteral("1999"), QStringLiteral("elemento prod/%1 de origem SAT").arg(QLatin1String(sat))};
            }
        }
        if (texto(it.prod, "cProd").isEmpty()) {
            throw Rejeicao{QStringLiteral("1459"), QStringLiteral("cProd vazio")};
        }
        if (texto(it.prod, "xProd").isEmpty()) {
            throw Rejeicao{QStringLiteral("1461"), QStringLiteral("xProd vazio")};
        }
        qint64 q = 0, u = 0;
        // Exactly 4 decimals, and not zero. "1.000" and "0.0000" both fail.
        if (!numero(texto(it.prod, "qCom"), {4}, &q) || q == 0) {
            throw Rejeicao{QStringLiteral("1464"), QStringLiteral("qCom invalido (4 decimais)")};
        }
        if (!numero(texto(it.prod, "vUnCom"), {2, 3}, &u)) {
            throw Rejeicao{QStringLiteral("1465"), QStringLiteral("vUnCom invalido (2 ou 3 decimais)")};
        }
        const QString regra = texto(it.prod, "indRegra");
        if (regra != QLatin1String("A") && regra != QLatin1String("T")) {
            throw Rejeicao{QStringLiteral("1999"), QStringLiteral("indRegra invalido")};
        }
        // q and u in ten-thousandths: q*u in 1e-8; cents are 1e-2.
        const qint64 bruto = q * u;
        // Example: qCom 1.5000 × vUnCom 0.99 = 148500000. Rule A rounds it to 149 cents (1.49) and
        // rule T truncates it to 148 cents (1.48).
        it.vProd = regra == QLatin1String("A") ? arredonda(bruto, 1000000) : bruto / 1000000;
        qint64 v = 0;
        if (!filho(it.prod, "vDesc").isNull()) {
            if (!numero(texto(it.prod, "vDesc"), {2}, &v)) {
                throw Rejeicao{QStringLiteral("1468"), QStringLiteral("vDesc invalido (2 decimais)")};
            }
            // The 2-decimal value, held in ten-thousandths, divided by 100 gives exact cents.
            it.vDesc = v / 100;
        }
        if (!filho(it.prod, "vOutro").isNull()) {
            if (!numero(texto(it.prod, "vOutro"), {2}, &v)) {
                throw Rejeicao{QStringLiteral("1469"), QStringLiteral("vOutro invalido (2 decimais)")};
            }
            it.vOutro = v / 100;
        }
        QDomElement lei = filho(it.imposto, "vItem12741");
        // vItem12741 is only validated. Its value is not used in any total.
        if (!lei.isNull() && !numero(lei.text(), {2}, &v)) {
            throw Rejeicao{QStringLiteral("1534"), QStringLiteral("vItem12741 invalido (2 decimais)")};
        }
        itens << it;
    }
    if (itens.isEmpty()) {
        throw Rejeicao{QStringLiteral("1999"), QStringLiteral("venda sem itens")};
    }
    qint64 descSub = 0, acresSub = 0, v = 0;
    QDomElement descAcr = filho(total, "DescAcrEntr");
    if (!descAcr.isNull()) {
        // DescAcrEntr must hold exactly one child, either vDescSubtot or vAcresSubtot, so a
        // discount and a surcharge never both apply.
        if (filhos(descAcr) != QStringList{QStringLiteral("vDescSubtot")} &&
            filhos(descAcr) != QStringList{QStringLiteral("vAcresSubtot")}) {
            throw Rejeicao{QStringLiteral("1999"), QStringLiteral("DescAcrEntr deve ter vDescSubtot ou vAcresSubtot, um só")};
        }
        if (!filho(descAcr, "vDescSubtot").isNull()) {
            if (!numero(texto(descAcr, "vDescSubtot"), {2}, &v)) {
                throw Rejeicao{QStringLiteral("1999"), QStringLiteral("vDescSubtot invalido")};
            }
            descSub = v / 100;
        }
        if (!filho(descAcr, "vAcresSubtot").isNull()) {
            if (!numero(texto(descAcr, "vAcresSubtot"), {2}, &v)) {
                throw Rejeicao{QStringLiteral("1999"), QStringLiteral("vAcresSubtot invalido")};
            }
            acresSub = v / 100;
        }
    }
    if (!filho(total, "vCFeLei12741").isNull() && !numero(texto(total, "vCFeLei12741"), {2}, &v)) {
        throw Rejeicao{QStringLiteral("1533"), QStringLiteral("vCFeLei12741 invalido (2 decimais)")};
    }
    qint64 base = 0;
    for (const Item& it : itens) {
        base += it.vProd - it.vDesc + it.vOutro;
    }
    // Whichever of the two is nonzero is the amount to split. descSub is looked at first.
    const qint64 rateio = descSub ? descSub : acresSub;
    // Shares are proportional to each item's net value, and the last item takes what is left, so
    // the shares always add up to the whole. For 100 cents over three items of equal value: 33,
    // 33, 34. With a base of 0 nothing is split, which avoids dividing by zero.
    if (rateio && base > 0) {
        qint64 dado = 0;
        for (int i = 0; i < itens.size(); ++i) {
            const qint64 b = itens[i].vProd - itens[i].vDesc + itens[i].vOutro;
            itens[i].rat = i + 1 == itens.size() ? rateio - dado : rateio * b / base;
            dado += itens[i].rat;
        }
    }

    qint64 tProd = 0, tDesc = 0, tOutro = 0, tICMS = 0, tPIS = 0, tCOFINS = 0, vCFe = 0;
    int regimeSimples = -1; // the groups tell the regime; -1 until an item says
    for (Item& it : itens) {
        // The item's net value after its own discount and surcharge, minus or plus its share. vCFe
        // is the sum of these, so it matches the items exactly.
        const qint64 vItem = it.vProd - it.vDesc + it.vOutro - (descSub ? it.rat : 0) + (acresSub ? it.rat : 0);
        // Reason 1998 applies when a discount exceeds the item's value, e.g. vProd 1.00 with vDesc
        // 2.00.
        if (vItem < 0) {
            throw Rejeicao{QStringLiteral("1998"), QStringLiteral("valores negativos")};
        }
        tProd += it.vProd;
        tDesc += it.vDesc;
        tOutro += it.vOutro;
        vCFe += vItem;
        // vProd after vUnCom; vItem and the split after the last of them.
        it.prod.insertAfter(novo(d, "vProd", centavos(it.vProd)), filho(it.prod, "vUnCom"));
        // vItem is anchored on the last optional price element present: vOutro, else vDesc, else
        // indRegra.
        QDomElement ultimo = filho(it.prod, "vOutro");
        if (ultimo.isNull()) {
            ultimo = filho(it.prod, "vDesc");
        }
        if (ultimo.isNull()) {
            ultimo = filho(it.prod, "indRegra");
        }
        QDomElement eItem = novo(d, "vItem", centavos(vItem));
        it.prod.insertAfter(eItem, ultimo);
        // vRatDesc or vRatAcr is added only for a nonzero share, and always right after vItem.
        if (it.rat) {
            it.prod.insertAfter(novo(d, descSub ? "vRatDesc" : "vRatAcr", centavos(it.rat)), eItem);
        }
        // Taxes: the group the code belongs to, then what the unit computes.
        tICMS += impostoIcms(d, it.imposto, vItem, &regimeSimples);
        for (const char* grupo : {"PIS", "COFINS"}) {
            const qint64 valor = contribuicao(d, it.imposto, grupo);
            (grupo[0] == 'P' ? tPIS : tCOFINS) += valor;
        }
    }

    qint64 pago = 0;
    int mps = 0;
    // Each MP needs a two-digit cMP and a vMP with 2 decimals. With no MP at all the sale is
    // refused.
    for (QDomElement mp = filho(pgto, "MP"); !mp.isNull(); mp = mp.nextSiblingElement(QStringLiteral("MP"))) {
        ++mps;
        if (!digitos(texto(mp, "cMP"), 2)) {
            throw Rejeicao{QStringLiteral("1527"), QStringLiteral("cMP invalido")};
        }
        if (!numero(texto(mp, "vMP"), {2}, &v)) {
            throw Rejeicao{QStringLiteral("1528"), QStringLiteral("vMP invalido (2 decimais)")};
        }
        pago += v / 100;
    }
    if (mps == 0) {
        throw Rejeicao{QStringLiteral("1999"), QStringLiteral("pagamento ausente")};
    }
    // Paying more than the total is allowed. The excess becomes vTroco.
    if (pago < vCFe) {
        throw Rejeicao{QStringLiteral("1408"), QStringLiteral("total maior que a soma dos pagamentos")};
    }

    // The unit's identity of the document.
    const QDateTime quando = agora();
    // The moment is read once here, so the key, dEmi/hEmi and the stored ultimaEmissao all agree.
    // This is the first change to the shared state.
    const IdentidadeCFe id = novaIdentidade(estado, quando, cnpjEmit, 7, 7919);
    const QString chave = id.chave;
    const QString assinatura = assinaturaQR(chave);

    // The Id is "CFe" followed by the 44 digits, and the layout version echoes versaoDadosEnt.
    inf.setAttribute(QStringLiteral("Id"), QStringLiteral("CFe") + chave);
    inf.setAttribute(QStringLiteral("versao"), versao);
    inf.setAttribute(QStringLiteral("versaoSB"), QLatin1String(kVersaoSB));
    insereIdentidade(d, ide, id, quando, true);
    // assinaturaQRCODE goes right after signAC, which was already checked to be present and
    // non-empty.
    ide.insertAfter(novo(d, "assinaturaQRCODE", assinatura), filho(ide, "signAC"));
    QDomElement cnpj = filho(emitente, "CNPJ");
    QDomElement xNome = novo(d, "xNome", QStringLiteral("EMULADOR SAT"));
    // The unit's fixed name and address go after the issuer's CNPJ, in that order.
    emitente.insertAfter(xNome, cnpj);
    QDomElement ender = d.createElement(QStringLiteral("enderEmit"));
    for (const auto& [nome, valor] : std::initializer_list<std::pair<const char*, const char*>>{
             {"xLgr", "RUA DO EMULADOR"}, {"nro", "1"}, {"xBairro", "CENTRO"}, {"xMun", "SAO PAULO"}, {"CEP", "01001000"}}) {
        ender.appendChild(novo(d, nome, QLatin1String(valor)));
    }
    emitente.insertAfter(ender, xNome);
    QDomElement antesReg = filho(emitente, "IM");
    if (antesReg.isNull()) {
        antesReg = filho(emitente, "IE");
    }
    // cRegTrib follows IM, or IE when there is no IM. An ICMS item of the normal regime gives "3".
    // A Simples item, or a sale with only ISSQN items (regime still -1), gives "1".
    emitente.insertAfter(novo(d, "cRegTrib", regimeSimples == 0 ? QStringLiteral("3") : QStringLiteral("1")), antesReg);

    QDomElement icmsTot = d.createElement(QStringLiteral("ICMSTot"));
    // Totals in the layout's order. The ST contributions are always zero.
    for (const auto& [nome, valor] : std::initializer_list<std::pair<const char*, qint64>>{
             {"vICMS", tICMS}, {"vProd", tProd}, {"vDesc", tDesc}, {"vPIS", tPIS}, {"vCOFINS", tCOFINS},
             {"vPISST", 0}, {"vCOFINSST", 0}, {"vOutro", tOutro}}) {
        icmsTot.appendChild(novo(d, nome, centavos(valor)));
    }
    const QDomNode primeiroTotal = total.firstChild();
    // ICMSTot goes in front of what the checkout sent in total, and vCFe right after it, so
    // DescAcrEntr and vCFeLei12741 follow the unit's totals.
    total.insertBefore(icmsTot, primeiroTotal);
    total.insertAfter(novo(d, "vCFe", centavos(vCFe)), icmsTot);
    // Change is the amount paid minus the total, never negative after the payment check above.
    pgto.appendChild(novo(d, "vTroco", centavos(pago - vCFe)));

    Emitido e;
    e.chave = chave;
    e.doc = doc;
    e.vCFe = vCFe;
    e.xml = d.toByteArray(-1);
    // What the cancellation and the status query rely on: the key, moment, value and buyer of the
    // last sale, and a fresh not-cancelled flag.
    estado.set(QStringLiteral("ultimaChave"), chave);
    estado.set(QStringLiteral("ultimaEmissao"), quando.toString(QStringLiteral("yyyyMMddhhmmss")));
    estado.set(QStringLiteral("ultimoValor"), QString::number(vCFe));
    estado.set(QStringLiteral("ultimoDoc"), doc);
    estado.set(QStringLiteral("ultimaCancelada"), QStringLiteral("0"));
    return e;
}

// The answer a scenario imposes on every call, or "" to go on.
QString imposto(int sessao, int funcao)
{
    // Returns the forced answer for the scenario, or an empty string so the call goes on normally.
    // The prefix is the function code in two digits, e.g. 6 gives "06098" for "ocupado".
    const QString c = cenario();
    const QString prefixo = QStringLiteral("%1").arg(funcao, 2, 10, QLatin1Char('0'));
    if (c == QLatin1String("sem-resposta")) {
        // Once released, the call returns nothing forced and goes on to its normal work, so the
        // answer is the real one, only late.
        bloqueia();
        return {};
    }
    if (c == QLatin1String("ocupado")) {
        return padrao(sessao, prefixo + QStringLiteral("098"), QStringLiteral("SAT em processamento. Tente novamente."));
    }
    if (c == QLatin1String("lixo")) {
        // Text that does not follow the pipe-separated shape at all.
        return QStringLiteral("\x01?ERR#");
    }
    if (c == QLatin1String("vazio")) {
        // A single space rather than an empty string, because an empty string here would mean "go
        // on" and the call would answer normally.
        return QStringLiteral(" ");
    }
    if (c == QLatin1String("sessao-errada")) {
        // Reports the session number plus one, wrapping 999999 to 100000, so the number stays six
        // digits.
        return padrao(sessao == 999999 ? 100000 : sessao + 1, prefixo + QStringLiteral("000"), QStringLiteral("Sessao trocada"));
    }
    return {};
}

// A null code fails. Otherwise the text must equal PDV_SATEMU_CODIGO exactly, or 12345678 when it
// is unset.
bool codigoOk(const char* codigo) { return codigo && QString::fromLatin1(codigo) == env("PDV_SATEMU_CODIGO", QStringLiteral("12345678")); }

} // namespace

// ---------------------------------------------------------------------------
// The standard API.

API char* ConsultarSAT(int numeroSessao)
{
    // Scenario answers return before the state is opened, so they neither take the lock nor become
    // the last session.
    const QString i = imposto(numeroSessao, 8);
    if (!i.isEmpty()) {
        return const_cast<char*>(responde(i));
    }
    // Even this plain query takes the shared lock, because fim records it as the last session.
    Estado e;
    return const_cast<char*>(fim(e, numeroSessao, padrao(numeroSessao, QStringLiteral("08000"), QStringLiteral("SAT em operacao"))));
}

API char* ConsultarStatusOperacional(int numeroSessao, char* codigoDeAtivacao)
{
    const QString i = imposto(numeroSessao, 10);
    if (!i.isEmpty()) {
        return const_cast<char*>(responde(i));
    }
    Estado e;
    // Every function with a code checks it first and answers xx001, as here 10001, before looking
    // at any other argument.
    if (!codigoOk(codigoDeAtivacao)) {
        return const_cast<char*>(fim(e, numeroSessao, padrao(numeroSessao, QStringLiteral("10001"), QStringLiteral("Codigo de ativacao invalido"))));
    }
    const QString ag = agora().toString(QStringLiteral("yyyyMMddhhmmss"));
    // The last key issued, or 44 zeros when nothing has been sold since the state folder was
    // created.
    const QString ultima = e[QStringLiteral("ultimaChave")].isEmpty() ? QString(44, QLatin1Char('0')) : e[QStringLiteral("ultimaChave")];
    // Fixed network and hardware fields. Only the session, the clock times and the last key change
    // from call to call.
    const QStringList campos{QString::number(numeroSessao), QStringLiteral("10000"), QStringLiteral("Resposta com Sucesso."), QString(), QString(),
                             QLatin1String(kSerie), QStringLiteral("DHCP"), QStringLiteral("010.000.000.108"), QStringLiteral("30:40:03:19:19:40"),
                             QStringLiteral("255.255.255.000"), QStringLiteral("010.000.000.001"), QStringLiteral("010.000.000.001"),
                             QStringLiteral("010.000.000.001"), QStringLiteral("CONECTADO"), QStringLiteral("ALTO"), QStringLiteral("4 GB"),
                             QStringLiteral("260 MB"), ag, QStringLiteral("01.00.00"), QStringLiteral("00.07"), ultima,
                             QString(44, QLatin1Char('0')), QString(44, QLatin1Char('0')), ag, ag, QStringLiteral("20150708"),
                             QStringLiteral("20300708"), QStringLiteral("0")};
    return const_cast<char*>(fim(e, numeroSessao, campos.join(QLatin1Char('|'))));
}

// Answers with the stored answer of session cNumeroDeSessao only when it was the most recent
// recorded call. Any earlier session yields 11003.
API char* ConsultarNumeroSessao(int numeroSessao, char* codigoDeAtivacao, int cNumeroDeSessao)
{
    const QString i = imposto(numeroSessao, 11);
    if (!i.isEmpty()) {
        return const_cast<char*>(responde(i));
    }
    Estado e;
    if (!codigoOk(codigoDeAtivacao)) {
        return const_cast<char*>(fim(e, numeroSessao, padrao(numeroSessao, QStringLiteral("11001"), QStringLiteral("Codigo de ativacao invalido"))));
    }
    // Both conditions are needed: with no recorded answer the key is empty and toInt() gives 0,
    // which would otherwise match a query for session 0.
    if (e[QStringLiteral("ultimaSessao")].toInt() == cNumeroDeSessao && !e[QStringLiteral("ultimaResposta")].isEmpty()) {
        // Answered, but not stored as a session of its own: the previous
        // session stays the one that can be asked for.
        return const_cast<char*>(responde(QString::fromUtf8(QByteArray::fromBase64(e[QStringLiteral("ultimaResposta")].toLatin1()))));
    }
    // Like the replay above, this is not recorded through fim, so the previous session stays the
    // one that can be asked for.
    return const_cast<char*>(responde(padrao(numeroSessao, QStringLiteral("11003"), QStringLiteral("Sessao nao existe"))));
}

API char* EnviarDadosVenda(int numeroSessao, char* codigoDeAtivacao, char* dadosVenda)
{
    const QString i = imposto(numeroSessao, 6);
    if (!i.isEmpty()) {
        return const_cast<char*>(responde(i));
    }
    Estado e;
    if (!codigoOk(codigoDeAtivacao)) {
        return const_cast<char*>(fim(e, numeroSessao, padrao(numeroSessao, QStringLiteral("06001"), QStringLiteral("Codigo de ativacao invalido"))));
    }
    // The "recusa" scenario is checked after the activation code, so a wrong code still answers
    // 06001.
    if (cenario() == QLatin1String("recusa")) {
        return const_cast<char*>(fim(e, numeroSessao, QStringLiteral("%1|06010|1999|Erro nao identificado||").arg(numeroSessao)));
    }
    try {
        // A null pointer is read as empty data and refused like any other input that does not
        // parse.
        const Emitido em = emiteVenda(QByteArray(dadosVenda ? dadosVenda : ""), e);
        // Fields in order: session, 06000, 0000, message, two empty fields, the CF-e in base64,
        // the emission moment, "CFe"+key, total, buyer document, QR signature.
        const QString resposta = QStringList{QString::number(numeroSessao), QStringLiteral("06000"), QStringLiteral("0000"),
                                             QStringLiteral("Emitido com sucesso + conteudo notas."), QString(), QString(),
                                             QString::fromLatin1(em.xml.toBase64()), e[QStringLiteral("ultimaEmissao")],
                                             QStringLiteral("CFe") + em.chave, centavos(em.vCFe), em.doc, assinaturaQR(em.chave)}
                                     .join(QLatin1Char('|'));
        return const_cast<char*>(fim(e, numeroSessao, resposta));
    } catch (const Rejeicao& r) {
        return const_cast<char*>(
            fim(e, numeroSessao, QStringLiteral("%1|06010|%2|Rejeição: %3||").arg(numeroSessao).arg(r.cccc, r.motivo)));
    }
}

API char* CancelarUltimaVenda(int numeroSessao, char* codigoDeAtivacao, char* chave, char* dadosCancelamento)
{
    const QString i = imposto(numeroSessao, 7);
    if (!i.isEmpty()) {
        return const_cast<char*>(responde(i));
    }
    Estado e;
    // Cancellation refusals all answer 07007 with the reason code and text.
    auto recusa = [&](const char* cccc, const char* motivo) {
        return const_cast<char*>(fim(e, numeroSessao, QStringLiteral("%1|07007|%2|Rejeicao: %3||").arg(numeroSessao).arg(QLatin1String(cccc), QLatin1String(motivo))));
    };
    if (!codigoOk(codigoDeAtivacao)) {
        return const_cast<char*>(fim(e, numeroSessao, padrao(numeroSessao, QStringLiteral("07001"), QStringLiteral("Codigo de ativacao invalido"))));
    }
    const QString ch = QString::fromLatin1(chave ? chave : "");
    // The key must be "CFe" followed by exactly 44 digits, for 47 characters in all.
    if (!ch.startsWith(QLatin1String("CFe")) || !digitos(ch.mid(3), 44)) {
        return recusa("1270", "Chave do CF-e a cancelar invalida");
    }
    const QString ultima = e[QStringLiteral("ultimaChave")];
    // Only the last CF-e issued can be cancelled. With no sale yet, ultima is empty and every key
    // fails here.
    if (ch.mid(3) != ultima) {
        return recusa("1412", "CF-e nao e o ultimo emitido");
    }
    // A second cancellation of the same sale is refused by the flag the sale reset to "0".
    if (e[QStringLiteral("ultimaCancelada")] == QLatin1String("1")) {
        return recusa("1218", "CF-e ja cancelado");
    }
    QDomDocument d;
    if (!d.setContent(QByteArray(dadosCancelamento ? dadosCancelamento : "")) || d.documentElement().tagName() != QLatin1String("CFeCanc")) {
        return recusa("1999", "XML de cancelamento mal formado");
    }
    QDomElement inf = filho(d.documentElement(), "infCFe");
    // The chCanc attribute must repeat the key passed as argument, including the "CFe" prefix.
    if (inf.attribute(QStringLiteral("chCanc")) != ch) {
        return recusa("1270", "chCanc difere da chave informada");
    }
    const QDateTime emissao = QDateTime::fromString(e[QStringLiteral("ultimaEmissao")], QStringLiteral("yyyyMMddhhmmss"));
    const QDateTime quando = agora();
    // More than 30 minutes between the sale and the unit's clock refuses the cancellation.
    if (emissao.secsTo(quando) > 30 * 60) {
        return recusa("1210", "Prazo de 30 minutos para cancelamento excedido");
    }
    QDomElement ide = filho(inf, "ide");
    if (!cnpjValido(texto(ide, "CNPJ"))) {
        return recusa("1454", "CNPJ da software house invalido");
    }
    QDomElement dest = filho(inf, "dest");
    // A CPF is looked for before a CNPJ, and the result must equal the stored buyer. A sale
    // without a buyer stores an empty value, which a document without a buyer matches.
    const QString doc = !filho(dest, "CPF").isNull() ? texto(dest, "CPF") : texto(dest, "CNPJ");
    if (doc != e[QStringLiteral("ultimoDoc")]) {
        // The reason code depends on what was sent: 1233 when a CPF was sent, 1232 otherwise.
        return recusa(filho(dest, "CPF").isNull() ? "1232" : "1233", "Destinatario difere do CF-e cancelado");
    }

    // The issuer's CNPJ is read from the last key: after UF (2) and yyMM (4), so digits 6 to 19.
    const QString cnpjEmit = ultima.mid(6, 14);
    // The cancellation gets its own number from the same counter and its own key. Different
    // divisor and seed values keep its cNF apart from a sale's in the same moment.
    const IdentidadeCFe id = novaIdentidade(e, quando, cnpjEmit, 11, 104729);
    const QString nova = id.chave;
    const qint64 valor = e[QStringLiteral("ultimoValor")].toLongLong();

    inf.setAttribute(QStringLiteral("Id"), QStringLiteral("CFe") + nova);
    inf.setAttribute(QStringLiteral("versao"), QStringLiteral("0.07"));
    // dEmi and hEmi of the cancelled sale go before ide. The ide then gets the cancellation's own
    // identity, without tpAmb.
    inf.insertBefore(novo(d, "dEmi", emissao.toString(QStringLiteral("yyyyMMdd"))), ide);
    inf.insertBefore(novo(d, "hEmi", emissao.toString(QStringLiteral("hhmmss"))), ide);
    insereIdentidade(d, ide, id, quando, false);
    ide.insertAfter(novo(d, "assinaturaQRCODE", assinaturaQR(nova)), filho(ide, "signAC"));
    QDomElement emitente = filho(inf, "emit");
    emitente.appendChild(novo(d, "CNPJ", cnpjEmit));
    emitente.appendChild(novo(d, "xNome", QStringLiteral("EMULADOR SAT")));
    QDomElement total = filho(inf, "total");
    total.appendChild(novo(d, "vCFe", centavos(valor)));
    // Set only after every check, so a refused cancellation leaves the sale cancellable.
    e.set(QStringLiteral("ultimaCancelada"), QStringLiteral("1"));

    // Same field layout as the sale's answer, with 07000, the cancellation's moment and its own
    // key and QR signature. The value and buyer repeat the cancelled sale's.
    const QString resposta = QStringList{QString::number(numeroSessao), QStringLiteral("07000"), QStringLiteral("0000"),
                                         QStringLiteral("Cupom cancelado com sucesso + conteudo CF-e-SAT cancelado."), QString(), QString(),
                                         QString::fromLatin1(d.toByteArray(-1).toBase64()), quando.toString(QStringLiteral("yyyyMMddhhmmss")),
                                         QStringLiteral("CFe") + nova, centavos(valor), doc, assinaturaQR(nova)}
                                 .join(QLatin1Char('|'));
    return const_cast<char*>(fim(e, numeroSessao, resposta));
}

API char* ConfigurarInterfaceDeRede(int numeroSessao, char* codigoDeAtivacao, char* dadosConfiguracao)
{
    const QString i = imposto(numeroSessao, 12);
    if (!i.isEmpty()) {
        return const_cast<char*>(responde(i));
    }
    Estado e;
    // Besides the configured code, the literal "00000000" is also accepted here.
    if (!codigoOk(codigoDeAtivacao) && QString::fromLatin1(codigoDeAtivacao ? codigoDeAtivacao : "") != QLatin1String("00000000")) {
        return const_cast<char*>(fim(e, numeroSessao, padrao(numeroSessao, QStringLiteral("12001"), QStringLiteral("Codigo de ativacao invalido"))));
    }
    QDomDocument d;
    // The body must parse, have "config" as its root and hold a tipoInter element. Nothing else in
    // it is read or stored.
    if (!d.setContent(QByteArray(dadosConfiguracao ? dadosConfiguracao : "")) || d.documentElement().tagName() != QLatin1String("config") ||
        filho(d.documentElement(), "tipoInter").isNull()) {
        return const_cast<char*>(fim(e, numeroSessao, padrao(numeroSessao, QStringLiteral("12002"), QStringLiteral("Dados fora do padrao"))));
    }
    return const_cast<char*>(fim(e, numeroSessao, padrao(numeroSessao, QStringLiteral("12000"), QStringLiteral("Rede Configurada com Sucesso"))));
}

API char* AssociarAssinatura(int numeroSessao, char* codigoDeAtivacao, char* CNPJvalue, char* assinaturaCNPJs)
{
    const QString i = imposto(numeroSessao, 13);
    if (!i.isEmpty()) {
        return const_cast<char*>(responde(i));
    }
    Estado e;
    if (!codigoOk(codigoDeAtivacao)) {
        return const_cast<char*>(fim(e, numeroSessao, padrao(numeroSessao, QStringLiteral("13001"), QStringLiteral("Codigo de ativacao invalido"))));
    }
    const QString cnpjs = QString::fromLatin1(CNPJvalue ? CNPJvalue : "");
    // CNPJvalue is two CNPJs run together, 28 digits: the first 14 and the last 14 are each
    // checked with their check digits.
    if (!digitos(cnpjs, 28) || !cnpjValido(cnpjs.left(14)) || !cnpjValido(cnpjs.mid(14))) {
        return const_cast<char*>(fim(e, numeroSessao, padrao(numeroSessao, QStringLiteral("13004"), QStringLiteral("CNPJs invalidos"))));
    }
    // The signature is only checked for being non-blank. Nothing is verified or stored.
    if (QString::fromLatin1(assinaturaCNPJs ? assinaturaCNPJs : "").trimmed().isEmpty()) {
        return const_cast<char*>(fim(e, numeroSessao, padrao(numeroSessao, QStringLiteral("13003"), QStringLiteral("Assinatura fora do padrao"))));
    }
    return const_cast<char*>(fim(e, numeroSessao, padrao(numeroSessao, QStringLiteral("13000"), QStringLiteral("Assinatura do AC Registrada"))));
}

API char* AtivarSAT(int numeroSessao, int subComando, char* codigoDeAtivacao, char* CNPJ, int cUF)
{
    const QString i = imposto(numeroSessao, 4);
    if (!i.isEmpty()) {
        return const_cast<char*>(responde(i));
    }
    Estado e;
    const QString cod = QString::fromLatin1(codigoDeAtivacao ? codigoDeAtivacao : "");
    // Validates the form of the request only: a code of 8 to 32 characters, subcommand 1 to 3, a
    // positive cUF and a valid CNPJ. The configured activation code is not consulted.
    if (cod.size() < 8 || cod.size() > 32 || subComando < 1 || subComando > 3 || cUF <= 0 ||
        !cnpjValido(QString::fromLatin1(CNPJ ? CNPJ : ""))) {
        return const_cast<char*>(fim(e, numeroSessao, padrao(numeroSessao, QStringLiteral("04099"), QStringLiteral("Dados de ativacao invalidos"))));
    }
    // A valid request always answers that the unit is already active. No state changes besides the
    // session record.
    return const_cast<char*>(fim(e, numeroSessao, padrao(numeroSessao, QStringLiteral("04003"), QStringLiteral("SAT ja ativado"))));
}

// Not of the standard API: releases every call blocked by "sem-resposta".
API void pdv_satemu_liberar()
{
    // Takes the same mutex the blocked calls wait on, so the generation change cannot be missed
    // between a waiter's test and its wait.
    std::lock_guard<std::mutex> g(g_mtx);
    // A waiter compares against the generation it saw on entry, so this frees every call already
    // blocked, and calls made afterwards block again.
    ++g_geracao;
    // Wakes every waiter at once instead of leaving them to their next 20 ms timeout.
    g_cv.notify_all();
}
