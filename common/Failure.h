#pragma once

#include <QString>

#include <exception>
#include <string>

// Every error either program reports: it knows the text the window shows for it.
class Failure : public std::exception {
public:
    virtual QString description() const = 0;
    const char* what() const noexcept override;

private:
    mutable std::string whatText;
};

// The text a window or the command line shows for any error: a Failure's description, else what() as the
// standard library wrote it.
QString describe(const std::exception& error);

// An error of the platform (network, file system, process launch, JSON parser), passed on with its own text.
class PlatformError : public Failure {
public:
    enum class Domain { network, fileSystem, launch, json, cancelled };

    PlatformError(Domain domain, int code, QString text)
        : errorDomain(domain), errorCode(code), text(std::move(text)) {}

    Domain domain() const { return errorDomain; }
    int code() const { return errorCode; }
    QString description() const override { return text; }

private:
    Domain errorDomain;
    int errorCode;
    QString text;
};
