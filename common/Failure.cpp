#include "Failure.h"

QString describe(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const Failure*>(&error))
        return failure->description();
    return QString::fromLocal8Bit(error.what());
}

const char* Failure::what() const noexcept {
    whatText = description().toStdString();
    return whatText.c_str();
}
