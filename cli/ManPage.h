#pragma once

#include "JsonContract.h"

#include <QString>

// kelvanectl(1) in roff, in `language`: the help texts of the program and of every command, the exit
// statuses, and a JSON section with every field of `contract` (whose meanings are in English).
QString manPage(const QString& language, const QList<ContractSection>& contract, const QString& version);
