#pragma once

#include "Failure.h"

#include <QString>

#include <optional>

// The setup's one error: the complete text it shows as the failure's details.
class DeploymentFailure : public Failure {
public:
    explicit DeploymentFailure(std::optional<QString> description)
        : errorDescription(std::move(description)) {}

    QString description() const override { return errorDescription.value_or(QString()); }

    std::optional<QString> errorDescription;
};
