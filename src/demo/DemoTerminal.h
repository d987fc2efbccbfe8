#pragma once
// A ready-to-use demonstration terminal: a terminal folder with config.ini,
// ArqVerifica.ini and a migrated embedded database holding a small shop
// (company, settings, terminal 001, users, customers, payment methods,
// classifications, products with stock and the code tables the start-up
// and the sale screen need). `pdvctl demo DIR` builds one.
//
// The rows are saved as the program saves them: products through the
// product register's rules, and every row of a table that carries the record
// digest (products, their stock, the technical data) with its digest, so the
// legal files find none of them changed outside the program.

#include <QString>

namespace pdv::demo {

struct DemoResultado {
    QString pasta; // absolute path of the terminal folder
    QString usuarioAdmin, senhaAdmin, usuarioOperador, senhaOperador;
    int produtos = 0; // products registered
};

// Creates the terminal folder `dir` (and its sub-folders "Dados", "imagens",
// "SAT", "Menu Fiscal", "txt", "tabela", "Relatorios"), the database
// dir/Dados/DADOS.GDB with the demonstration shop, ArqVerifica.ini (terminal
// 001, two decimals) and config.ini pointing at the database.
//
// Refuses to overwrite: when dir/Dados/DADOS.GDB already exists it throws
// std::runtime_error before touching anything. Any later failure throws
// (db::Error for database errors) after removing the database it created,
// so the call can simply be repeated.
//
// The process-wide terminal folder, default connection and operator
// interface are used while the rows are written and restored afterwards.
DemoResultado criaTerminalDemo(const QString& dir);

} // namespace pdv::demo
