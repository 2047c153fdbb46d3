// Currency groups and their members: tables every installation creates, whose rows only the server reads
// and writes. Upgrade performs the class's step when the step from `from` to `to` concerns its table,
// answers true for every other step and false when a statement fails.
#pragma once

class ClsCurrencyGroup {
public:
    static bool Upgrade(long from, long to);
};

// Runs after ClsCurrencyGroup's step of the same version: every currency known then joins group 1.
class ClsCurrencyGroupItem {
public:
    static bool Upgrade(long from, long to);
};
