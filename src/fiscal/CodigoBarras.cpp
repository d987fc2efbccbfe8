#include "fiscal/CodigoBarras.h"

#include <qrencode.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace pdv {

namespace {

// Bar/space widths of the Code 128 symbols 0..105.
constexpr std::array<const char*, 106> kPadroes = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213", "221312",
    "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132", "221231", "213212",
    "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211", "212123", "212321", "232121",
    "111323", "131123", "131321", "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331",
    "132131", "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131", "311123",
    "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111", "111224", "111422", "121124",
    "121421", "141122", "141221", "112214", "112412", "122114", "122411", "142112", "142211", "241211", "221114",
    "413111", "241112", "134111", "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112",
    "421211", "212141", "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232",
};
constexpr int kInicioC = 105;
constexpr const char* kParada = "2331112";

void acrescenta(QList<int>& larguras, const char* padrao)
{
    for (const char* c = padrao; *c; ++c) {
        larguras << (*c - '0');
    }
}

} // namespace

QList<int> LargurasCode128C(const QString& digitos)
{
    if (digitos.size() % 2 != 0) {
        throw std::invalid_argument("Code 128 C: número ímpar de dígitos");
    }
    for (const QChar c : digitos) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            throw std::invalid_argument("Code 128 C: só dígitos");
        }
    }
    QList<int> larguras;
    acrescenta(larguras, kPadroes[kInicioC]);
    int soma = kInicioC;
    for (qsizetype i = 0; i < digitos.size(); i += 2) {
        const int valor = digitos.mid(i, 2).toInt();
        soma += int(i / 2 + 1) * valor;
        acrescenta(larguras, kPadroes[size_t(valor)]);
    }
    acrescenta(larguras, kPadroes[size_t(soma % 103)]);
    acrescenta(larguras, kParada);
    return larguras;
}

TMatrizQR MatrizQRCode(const QByteArray& dados, int nivelErro)
{
    static constexpr QRecLevel niveis[] = {QR_ECLEVEL_L, QR_ECLEVEL_M, QR_ECLEVEL_Q, QR_ECLEVEL_H};
    const QRecLevel nivel = niveis[qBound(0, nivelErro, 3)];
    std::unique_ptr<QRcode, decltype(&QRcode_free)> qr(
        QRcode_encodeData(int(dados.size()), reinterpret_cast<const unsigned char*>(dados.constData()), 0, nivel),
        &QRcode_free);
    if (!qr) {
        throw std::runtime_error("QR Code: os dados não cabem no símbolo");
    }
    TMatrizQR m;
    m.tamanho = qr->width;
    m.modulos.resize(qsizetype(qr->width) * qr->width);
    for (qsizetype i = 0; i < m.modulos.size(); ++i) {
        m.modulos[i] = char(qr->data[i] & 1);
    }
    return m;
}

QByteArray RasterQRCodeEscPos(const TMatrizQR& matriz, int larguraModulo)
{
    const int escala = qBound(1, larguraModulo, 16);
    constexpr int margem = 4;
    const int lado = (matriz.tamanho + 2 * margem) * escala;
    const int bytesLinha = (lado + 7) / 8;
    QByteArray b;
    b += char(0x1D);
    b += 'v';
    b += '0';
    b += char(0);
    b += char(bytesLinha % 256);
    b += char(bytesLinha / 256);
    b += char(lado % 256);
    b += char(lado / 256);
    for (int y = 0; y < lado; ++y) {
        QByteArray linha(bytesLinha, 0);
        const int my = y / escala - margem;
        for (int x = 0; x < lado; ++x) {
            const int mx = x / escala - margem;
            if (mx >= 0 && my >= 0 && mx < matriz.tamanho && my < matriz.tamanho && matriz.escuro(mx, my)) {
                linha[x / 8] = char(linha[x / 8] | (0x80 >> (x % 8)));
            }
        }
        b += linha;
    }
    return b;
}

} // namespace pdv
