#pragma once
// A TEF manager ("gerenciador padrão") that lives in a folder: it takes the
// terminal's requests from Req/ and answers in Resp/ as a real manager
// would, following a scenario. The tests drive it step by step (passo())
// from the terminal's waits, so nothing sleeps; the pdv_tefsim program runs
// the same steps in a loop for the demo terminal and for trying the sale by
// hand.
//
// Files, in the manager's folder `pasta`:
//   Req/IntPos.001    the request (taken and deleted by the simulator)
//   Resp/INTPOS.STS   status: "I took request N" (000, 001, 999 lines)
//   Resp/INTPOS.001   the response
// Request names are matched without regard to case, as on Windows.

#include <QList>
#include <QMap>
#include <QString>

namespace pdv::tefsim {

enum class Cenario {
    Aprova,         // status, then an approved response (009 = 0)
    Recusa,         // status, then a declined response (009 other than 0, 030 says why)
    SemStatus,      // the manager is off: the request stays where it is, nothing is written
    RespostaAntiga, // a response with another identification first, the right one on the next step
                    // that finds it gone (the terminal reads it, sees the wrong 001 and deletes it)
    Lenta,          // status at once, the response only after `passosAtraso` more steps
                    // (0: in the same step; N: the N-th step after the status writes it)
    StatusAtrasado, // takes a request that needs a response (CRT, CHQ, ...) at once but writes
                    // its status, and its approved response, only `passosAtraso` steps later;
                    // ATV, CNF and NCN are answered at once (a manager that hangs on a sale)
};

struct Configuracao {
    QString pasta;                 // the manager's folder (Req/ and Resp/ are created inside)
    Cenario cenario = Cenario::Aprova;
    int tipoTef = 0;               // 0 TEF Discado, 1 SiTef client, 2 TEF Discado with 710-715 copies
    int linhasComprovante = 4;     // receipt lines of an approved CRT/CHQ/CEL/CNC; 0: none (028 = 0)
    int linhaCorte = 0;            // 028-001 in SiTef responses; 0: not sent
    QString rede = QStringLiteral("REDECARD");
    QString codTrans = QStringLiteral("10");  // 011-000 (10 credit; 20 debit on TEF Discado)
    int parcelas = 1;              // 018-000
    bool valorComVirgula = false;  // SiTef: 003-000 as "15,00" instead of cents
    int passosAtraso = 0;          // Lenta: steps between status and response
    QString mensagem;              // 030-000; empty: a default for the scenario
};

// One request as the simulator took it: its operation (000-000), its
// identification (001-000) and every field, keyed "NNN-NNN".
struct Pedido {
    QString operacao;
    QString identificacao;
    QMap<QString, QString> campos;
};

class SimuladorTEF {
public:
    explicit SimuladorTEF(Configuracao configuracao);

    // Scenario for the next requests (the tests change it between cards).
    void setCenario(Cenario cenario);
    Configuracao& configuracao();

    // One look at the folders: takes a complete request when there is one
    // and writes its status and, by the scenario, its response; writes a
    // delayed response when its time has come. True when it took or wrote
    // anything.
    bool passo();

    // Every request taken, in order (ATV, CRT, CNF, NCN, CNC, ...).
    const QList<Pedido>& pedidos() const;
    // The NSU the next approved transaction gets (then it counts up).
    QString proximoNsu() const;

private:
    struct Estado;
    Configuracao m_config;
    QList<Pedido> m_pedidos;
    int m_proximoNsu = 1001;
    int m_atrasoRestante = -1;     // Lenta: steps until m_pendente is answered; -1 none
    int m_statusRestante = -1;     // StatusAtrasado: steps until m_pendente gets its status and answer
    Pedido m_pendente;
    bool m_antigaEnviada = false;  // RespostaAntiga: m_pendente waits for the stale file to go
};

} // namespace pdv::tefsim
