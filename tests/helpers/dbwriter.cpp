// Second process for the tests of one embedded database shared by several
// processes (and OS users):
//   dbwriter DATABASE TAG COUNT   inserts COUNT rows tagged TAG into
//                                 pdv_teste_concorrencia, one transaction each
//   dbwriter DATABASE --criar     creates the database with that table
//   dbwriter DATABASE --contar    prints "TAG rows" per tag, then "IDS n" (distinct keys)
// Errors go to stderr as "Erro: <message>" with exit code 1.
#include "common/db/Firebird.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: dbwriter DATABASE (TAG COUNT | --criar | --contar)\n");
        return 2;
    }
    try {
        const pdv::db::ConnectParams params{QString::fromLocal8Bit(argv[1]), QStringLiteral("SYSDBA"),
                                            qEnvironmentVariable("PDV_TEST_FB_PASSWORD"), {}};
        const QString mode = QString::fromLocal8Bit(argv[2]);
        pdv::db::Connection c;
        if (mode == QStringLiteral("--criar")) {
            c.create(params);
            c.execute(QStringLiteral("create table pdv_teste_concorrencia (id integer not null primary key, origem varchar(10))"));
            c.execute(QStringLiteral("create generator pdv_teste_concorrencia_id"));
            return 0;
        }
        c.open(params);
        if (mode == QStringLiteral("--contar")) {
            for (const auto& r : c.query(QStringLiteral("select origem, count(*) from pdv_teste_concorrencia group by origem"))) {
                std::printf("%s %d\n", r.at(0).toString().toUtf8().constData(), r.at(1).toInt());
            }
            std::printf("IDS %d\n", c.scalar(QStringLiteral("select count(distinct id) from pdv_teste_concorrencia")).toInt());
            return 0;
        }
        if (argc < 4) {
            std::fprintf(stderr, "usage: dbwriter DATABASE TAG COUNT\n");
            return 2;
        }
        const int n = QString::fromLocal8Bit(argv[3]).toInt();
        for (int i = 0; i < n; ++i) {
            c.execute(QStringLiteral("insert into pdv_teste_concorrencia (id, origem) values (gen_id(pdv_teste_concorrencia_id, 1), :o)"),
                      {{QStringLiteral("o"), mode}});
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Erro: %s\n", e.what());
        return 1;
    }
}
