#pragma once
// The card (TEF) transaction in progress: what the terminal keeps of the
// request it sent and of the manager's response, from one exchange to the
// next. One per terminal, owned by the shell (shell/Sistema) and handed to
// the payment steps; the TEF settings (folders, manager kind, copies) stay
// in the settings holder.
//
// Every field starts zero, empty or false.

#include "common/Money.h"

#include <QString>
#include <QtGlobal>

namespace pdv {

struct TTransacaoCartao {
    QString ArqTextoMD5;
    QString gNSU;
    QString gIdentifica;  // identification of the last request ("hhmmss")
    QString gNomeRede;    // network (acquirer) name
    QString gValor;       // amount as the response gives it
    QString gData;
    QString gHora;
    QString gTransacao;
    QString gCodTrans;    // transaction type code (credit or debit)
    QString gFinalizacao;
    QString gNumeroCupom;
    QString gOperacao;    // the response's operation ("CHQ", "CNC", ...)
    // Amounts the response carries: the original amount, the cash-back and
    // the manager's discount.
    Money gVrOriginalTEF;
    Money gVrSaqueTEF;
    Money gVrDescontoTEF;
    int gParcelas = 0;    // instalments
    bool gAprovado = false;

    // Receipt lines of the response: how many, after which one the first
    // copy is cut, and which kinds of lines it carries.
    int gQuantLinhas = 0;
    int gLinhaCorte = 0;
    bool gPossuiCampo29 = false;
    bool gPossuiCampo711 = false;
    bool gPossuiCampo713 = false;
    bool gPossuiCampo715 = false;

    quintptr Hwnd = 0; // native window handle, when one is needed
};

} // namespace pdv
