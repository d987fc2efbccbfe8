#include "registration/TabelaIBPT.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <array>

namespace pdv {

namespace {

const QStringList kCabecalho{
    QStringLiteral("codigo"),          QStringLiteral("ex"),
    QStringLiteral("tipo"),            QStringLiteral("descricao"),
    QStringLiteral("nacionalfederal"), QStringLiteral("importadosfederal"),
    QStringLiteral("estadual"),        QStringLiteral("municipal"),
    QStringLiteral("vigenciainicio"),  QStringLiteral("vigenciafim"),
    QStringLiteral("chave"),           QStringLiteral("versao"),
    QStringLiteral("fonte"),
};

// Characters of 0x80..0x9F in Windows-1252; 0 where the code page has none.
constexpr std::array<char16_t, 32> kFaixa80{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

bool indefinidoEm1252(uchar b) { return b >= 0x80 && b <= 0x9F && kFaixa80[b - 0x80] == 0; }

// True when every byte above 127 belongs to a well-formed UTF-8 sequence.
// Accented Portuguese text in Windows-1252 practically never does (a
// letter such as "ç" or "ã" would have to be followed by bytes 0x80..0xBF),
// so a line that does is taken for UTF-8.
bool pareceUtf8(const QByteArray& s)
{
    bool algumMultibyte = false;
    for (qsizetype i = 0; i < s.size();) {
        const uchar b = uchar(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        int seguintes = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            seguintes = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            seguintes = 2;
        } else if (b >= 0xF0 && b <= 0xF4) {
            seguintes = 3;
        } else {
            return false;
        }
        if (i + seguintes >= s.size()) {
            return false; // cut short by the end of the line
        }
        for (int k = 1; k <= seguintes; ++k) {
            const uchar c = uchar(s[i + k]);
            if (c < 0x80 || c > 0xBF) {
                return false;
            }
        }
        algumMultibyte = true;
        i += seguintes + 1;
    }
    return algumMultibyte;
}

// Empty when the line is Windows-1252 text, else why it is not.
QString problemaDeCodificacao(const QByteArray& linha, bool primeira)
{
    if (primeira && linha.startsWith("\xEF\xBB\xBF")) {
        return QStringLiteral("o arquivo está em UTF-8 (com BOM); a tabela IBPTax deve estar em Windows-1252");
    }
    if (linha.contains('\0')) {
        return QStringLiteral("byte nulo no texto: o arquivo não está em Windows-1252 (UTF-16?)");
    }
    if (pareceUtf8(linha)) {
        return QStringLiteral("texto em UTF-8; a tabela IBPTax deve estar em Windows-1252");
    }
    for (const char c : linha) {
        if (indefinidoEm1252(uchar(c))) {
            return QStringLiteral("o byte 0x%1 não existe em Windows-1252")
                .arg(QString::number(uint(uchar(c)), 16).toUpper());
        }
    }
    return {};
}

// Splits at ";" honouring double quotes ("" inside quotes is one quote).
// Empty `erro` on success.
QStringList divideCampos(const QString& s, QString& erro)
{
    QStringList campos;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (true) {
        QString campo;
        if (i < n && s[i] == QLatin1Char('"')) {
            ++i;
            bool fechou = false;
            while (i < n) {
                if (s[i] == QLatin1Char('"')) {
                    if (i + 1 < n && s[i + 1] == QLatin1Char('"')) {
                        campo += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    fechou = true;
                    ++i;
                    break;
                }
                campo += s[i++];
            }
            if (!fechou) {
                erro = QStringLiteral("aspas abertas no campo %1 não foram fechadas").arg(campos.size() + 1);
                return {};
            }
            if (i < n && s[i] != QLatin1Char(';')) {
                erro = QStringLiteral("texto depois das aspas de fechamento no campo %1").arg(campos.size() + 1);
                return {};
            }
        } else {
            const qsizetype fim = s.indexOf(QLatin1Char(';'), i);
            const qsizetype ate = fim < 0 ? n : fim;
            campo = s.mid(i, ate - i);
            i = ate;
        }
        campos << campo;
        if (i >= n) {
            break;
        }
        ++i; // the ";"
    }
    return campos;
}

const QRegularExpression& reDigitos()
{
    static const QRegularExpression re(QStringLiteral("^[0-9]+$"));
    return re;
}

const QRegularExpression& reDecimal()
{
    static const QRegularExpression re(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
    return re;
}

} // namespace

ErroTabelaIBPT::ErroTabelaIBPT(int linha, const QString& motivo)
    : std::runtime_error((linha > 0 ? QStringLiteral("Linha %1 da tabela IBPTax: %2").arg(linha).arg(motivo)
                                    : motivo)
                             .toStdString())
    , m_linha(linha)
    , m_motivo(motivo)
{
}

QString decodificaWindows1252(const QByteArray& bytes)
{
    QString s;
    s.resize(bytes.size());
    QChar* out = s.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes[i]);
        if (b >= 0x80 && b <= 0x9F) {
            const char16_t c = kFaixa80[b - 0x80];
            out[i] = c ? QChar(c) : QChar(QChar::ReplacementCharacter);
        } else {
            out[i] = QChar(b); // the rest of the code page is Latin-1
        }
    }
    return s;
}

TLeitorTabelaIBPT::TLeitorTabelaIBPT(QByteArray conteudo) : m_dados(std::move(conteudo)) {}

TLeitorTabelaIBPT TLeitorTabelaIBPT::abre(const QString& arquivo)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) {
        throw ErroTabelaIBPT(0, QStringLiteral("Não foi possível abrir a tabela IBPTax %1: %2").arg(arquivo, f.errorString()));
    }
    return doConteudo(f.readAll());
}

TLeitorTabelaIBPT TLeitorTabelaIBPT::doConteudo(QByteArray conteudo)
{
    TLeitorTabelaIBPT leitor(std::move(conteudo));
    QByteArray linha;
    if (!leitor.proximaLinha(linha) || linha.isEmpty()) {
        throw ErroTabelaIBPT(1, QStringLiteral("arquivo vazio ou sem o cabeçalho da tabela IBPTax"));
    }
    const QString problema = problemaDeCodificacao(linha, true);
    if (!problema.isEmpty()) {
        throw ErroTabelaIBPT(1, problema);
    }
    QString erro;
    QStringList campos = divideCampos(decodificaWindows1252(linha), erro);
    for (QString& c : campos) {
        c = c.trimmed().toLower();
    }
    if (!erro.isEmpty() || campos != kCabecalho) {
        throw ErroTabelaIBPT(1, QStringLiteral("o cabeçalho não é o da tabela IBPTax (esperado \"%1\")")
                                    .arg(kCabecalho.join(QLatin1Char(';'))));
    }
    return leitor;
}

bool TLeitorTabelaIBPT::proximaLinha(QByteArray& linha)
{
    if (m_pos >= m_dados.size()) {
        return false;
    }
    qsizetype fim = m_dados.indexOf('\n', m_pos);
    if (fim < 0) {
        fim = m_dados.size();
    }
    linha = m_dados.mid(m_pos, fim - m_pos);
    if (linha.endsWith('\r')) {
        linha.chop(1);
    }
    m_pos = fim + 1;
    ++m_linha;
    return true;
}

bool TLeitorTabelaIBPT::proxima(TEntradaIBPT& e)
{
    QByteArray bruta;
    do {
        if (!proximaLinha(bruta)) {
            return false;
        }
    } while (bruta.trimmed().isEmpty());

    const int linha = m_linha;
    const QString problema = problemaDeCodificacao(bruta, false);
    if (!problema.isEmpty()) {
        throw ErroTabelaIBPT(linha, problema);
    }
    QString erro;
    const QStringList c = divideCampos(decodificaWindows1252(bruta), erro);
    if (!erro.isEmpty()) {
        throw ErroTabelaIBPT(linha, erro);
    }
    if (c.size() != kCabecalho.size()) {
        throw ErroTabelaIBPT(linha, QStringLiteral("esperadas %1 colunas separadas por \";\", encontradas %2")
                                        .arg(kCabecalho.size())
                                        .arg(c.size()));
    }

    auto inteiro = [&](int i, bool vazioPermitido) -> QString {
        const QString v = c[i].trimmed();
        if ((v.isEmpty() && !vazioPermitido) || (!v.isEmpty() && (!reDigitos().match(v).hasMatch() || v.size() > 9))) {
            throw ErroTabelaIBPT(linha, QStringLiteral("%1 não é um número inteiro: \"%2\"").arg(kCabecalho[i], c[i]));
        }
        return v;
    };
    auto aliquota = [&](int i) -> double {
        const QString v = c[i].trimmed();
        if (!reDecimal().match(v).hasMatch()) {
            throw ErroTabelaIBPT(linha,
                                 QStringLiteral("alíquota %1 não é numérica (decimal com ponto): \"%2\"").arg(kCabecalho[i], c[i]));
        }
        return v.toDouble(); // QString::toDouble reads the C locale
    };

    TEntradaIBPT r;
    r.linha = linha;
    r.codigo = c[0].trimmed();
    if (!reDigitos().match(r.codigo).hasMatch() || r.codigo.size() > 10) {
        throw ErroTabelaIBPT(linha, QStringLiteral("código inválido: \"%1\" (até 10 dígitos)").arg(c[0]));
    }
    r.excecao = inteiro(1, true);
    r.tipo = inteiro(2, false).toInt();
    r.descricao = c[3];
    r.nacionalFederal = aliquota(4);
    r.importadosFederal = aliquota(5);
    r.estadual = aliquota(6);
    r.municipal = aliquota(7);
    r.vigenciaInicio = c[8].trimmed();
    r.vigenciaFim = c[9].trimmed();
    r.chave = c[10].trimmed();
    r.versao = c[11].trimmed();
    r.fonte = c[12].trimmed();
    e = std::move(r);
    return true;
}

int ImportaTabelaIBPT(db::Connection& conn, const QString& arquivo, ModoImportacaoIBPT modo)
{
    TLeitorTabelaIBPT leitor = TLeitorTabelaIBPT::abre(arquivo);

    // One transaction: whatever fails, the table keeps the rows it had.
    db::Transaction tx(conn);
    {
        db::Statement tem(tx, QStringLiteral("select first 1 ncm.codigo from ncm"));
        tem.execute();
        const bool temLinhas = tem.fetch();
        if (temLinhas && modo == ModoImportacaoIBPT::SomenteTabelaVazia) {
            throw ErroTabelaIBPT(0, QStringLiteral("A tabela NCM já possui registros; nada foi importado."));
        }
    }
    if (modo == ModoImportacaoIBPT::Substituir) {
        db::Statement apaga(tx, QStringLiteral("delete from ncm"));
        apaga.execute();
    }

    db::Statement insere(tx, QStringLiteral("insert into ncm (codigo, excecao, tabela, aliq_nacional, aliq_importacao, "
                                            "aliq_estadual, aliq_municipal, descricao) values (:pCodigo, :pExcecao, "
                                            ":pTabela, :pNacional, :pImportacao, :pEstadual, :pMunicipal, :pDescricao)"));
    int total = 0;
    TEntradaIBPT e;
    while (leitor.proxima(e)) {
        insere.bind(QStringLiteral("pCodigo"), e.codigo);
        insere.bind(QStringLiteral("pExcecao"), e.excecao.isEmpty() ? 0 : e.excecao.toInt());
        insere.bind(QStringLiteral("pTabela"), e.tipo);
        insere.bind(QStringLiteral("pNacional"), e.nacionalFederal);
        insere.bind(QStringLiteral("pImportacao"), e.importadosFederal);
        insere.bind(QStringLiteral("pEstadual"), e.estadual);
        insere.bind(QStringLiteral("pMunicipal"), e.municipal);
        insere.bind(QStringLiteral("pDescricao"), e.descricao.left(kTamanhoDescricaoNCM));
        try {
            insere.execute();
        } catch (const db::Error& erro) {
            throw ErroTabelaIBPT(e.linha, QStringLiteral("o banco de dados recusou o registro (código %1, exceção \"%2\"): %3")
                                              .arg(e.codigo, e.excecao, erro.message()));
        }
        ++total;
    }
    if (total == 0) {
        throw ErroTabelaIBPT(0, QStringLiteral("A tabela IBPTax %1 não contém registros; nada foi importado.").arg(arquivo));
    }
    try {
        tx.commit();
    } catch (const db::Error& erro) {
        throw ErroTabelaIBPT(0, QStringLiteral("Erro ao gravar a tabela NCM: %1").arg(erro.message()));
    }
    return total;
}

} // namespace pdv
