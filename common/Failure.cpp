#include "Failure.h"

const char* Failure::what() const noexcept {
    whatText = description().toStdString();
    return whatText.c_str();
}
