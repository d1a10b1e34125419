#pragma once
// Mail of realistic sizes for the benchmark, the same for every seed: headers
// of 1 to 4 KB (a chain of Received lines, a DKIM signature, list headers),
// bodies mostly of a few KB, some of a few hundred KB and a few of some MB.

#include <QByteArray>

#include <random>

class MailGenerator {
public:
    explicit MailGenerator(unsigned seed = 20261216) : random_(seed) {}
    QByteArray Next(int number);

private:
    int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    QByteArray Word(int length);
    QByteArray Header(int number, int targetBytes);
    QByteArray Body(int bytes);

    std::mt19937 random_;
};
