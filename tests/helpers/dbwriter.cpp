// Second process for the concurrency test: opens the given database and
// inserts N rows into pdv_teste_concorrencia, one transaction each.
#include "common/db/Firebird.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: dbwriter DATABASE TAG COUNT\n");
        return 2;
    }
    try {
        pdv::db::Connection c;
        c.open({QString::fromLocal8Bit(argv[1]), QStringLiteral("SYSDBA"), qEnvironmentVariable("PDV_TEST_FB_PASSWORD"), {}});
        const QString tag = QString::fromLocal8Bit(argv[2]);
        const int n = QString::fromLocal8Bit(argv[3]).toInt();
        for (int i = 0; i < n; ++i) {
            c.execute(QStringLiteral("insert into pdv_teste_concorrencia (id, origem) values (gen_id(pdv_teste_concorrencia_id, 1), :o)"),
                      {{QStringLiteral("o"), tag}});
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Erro: %s\n", e.what());
        return 1;
    }
}
