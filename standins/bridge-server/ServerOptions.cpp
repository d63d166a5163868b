/*
 * Turns the command line into a ServerOptions value. parseServerOptions declares the options, lets
 * QCommandLineParser split the arguments, then checks and converts the values one by one. Bad
 * input leaves through reject as a std::runtime_error whose message names the problem, while a
 * request for help prints the text and ends the process. Options left out mostly keep the defaults
 * that ServerOptions itself sets.
 */
#include "ServerOptions.h"

#include "InstallationLayout.h"

#include <QCommandLineParser>

#include <stdexcept>

namespace {

[[noreturn]] void reject(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

// The fallback is returned unchecked when the option is absent. A given value must be a whole
// number: "-1" and "http" fail the conversion, 70000 fails the range, and 0 is accepted.
quint16 portValue(const QCommandLineParser& parser, const QCommandLineOption& option, quint16 fallback) {
    if (!parser.isSet(option))
        return fallback;
    bool ok = false;
    const uint value = parser.value(option).toUInt(&ok);
    if (!ok || value > 65535)
        reject(QStringLiteral("--%1 needs a port number from 0 to 65535").arg(option.names().first()));
    return static_cast<quint16>(value);
}

} // namespace

ServerOptions parseServerOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in for the Tolva Audio Lumaro Bridge Server."));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("HTTPS port (0 = any free port)."),
                                  QStringLiteral("N"));
    const QCommandLineOption playerPort(QStringLiteral("player-port"),
                                        QStringLiteral("HTTP port of the player page (0 = any free port)."),
                                        QStringLiteral("N"));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"), QStringLiteral("Data directory."),
                                     QStringLiteral("DIR"));
    const QCommandLineOption readyFile(QStringLiteral("ready-file"),
                                       QStringLiteral("File to write the ports and pid to once listening."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption stopDelay(QStringLiteral("stop-delay-ms"),
                                       QStringLiteral("End the process N ms after answering /api/stop."),
                                       QStringLiteral("N"));
    // Has no value name, unlike the others, which makes it a plain switch.
    const QCommandLineOption ignoreStop(QStringLiteral("ignore-stop"),
                                        QStringLiteral("Answer /api/stop but keep running."));
    const QCommandLineOption certificateMode(QStringLiteral("certificate-mode"),
                                             QStringLiteral("Server certificate to present: %1.")
                                                 .arg(certificateModeNames().join(QStringLiteral(", "))),
                                             QStringLiteral("MODE"));
    const QCommandLineOption faults(QStringLiteral("faults"),
                                    QStringLiteral("JSON file describing misbehaviour."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption pace(
        QStringLiteral("pace"),
        QStringLiteral("Run the simulation N times as fast as real time (default 1)."), QStringLiteral("N"));
    parser.addOptions(
        {port, playerPort, dataDir, readyFile, stopDelay, ignoreStop, certificateMode, faults, pace});
    // parse, unlike process, reports errors to the caller instead of ending the program, so they
    // can be thrown. It skips the first argument, which must be the program name.
    if (!parser.parse(arguments))
        reject(parser.errorText());
    // parse does not act on the help option, so it is handled here, before any value is checked.
    // showHelp exits and does not return.
    if (parser.isSet(QStringLiteral("help"))) {
        parser.showHelp(0);
    }
    if (!parser.positionalArguments().isEmpty())
        reject(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));

    ServerOptions options;
    options.port = portValue(parser, port, options.port);
    options.playerPort = portValue(parser, playerPort, options.playerPort);
    // The installation's directory is looked up only when the option is absent. The check below
    // covers both sources, so an explicit empty value is refused too.
    options.dataDirectory =
        parser.isSet(dataDir) ? parser.value(dataDir) : InstallationLayout::currentUser().dataDirectory();
    if (options.dataDirectory.isEmpty())
        reject(QStringLiteral("--data-dir needs a directory"));
    // value() gives an empty text for an option that was not set, so an empty readyFile or
    // faultsFile stands for none given.
    options.readyFile = parser.value(readyFile);
    if (parser.isSet(stopDelay)) {
        bool ok = false;
        options.stopDelayMs = parser.value(stopDelay).toInt(&ok);
        // toInt refuses fractions and numbers beyond the int range; the sign needs its own test.
        if (!ok || options.stopDelayMs < 0)
            reject(QStringLiteral("--stop-delay-ms needs a number of milliseconds, 0 or more"));
    }
    options.ignoreStop = parser.isSet(ignoreStop);
    if (parser.isSet(certificateMode)) {
        const std::optional<CertificateMode> mode = certificateModeFromName(parser.value(certificateMode));
        // The message lists the accepted names from the same function as the help text, so the two
        // agree.
        if (!mode)
            reject(QStringLiteral("--certificate-mode must be one of: %1")
                       .arg(certificateModeNames().join(QStringLiteral(", "))));
        options.certificateMode = *mode;
    }
    options.faultsFile = parser.value(faults);
    if (parser.isSet(pace)) {
        bool ok = false;
        options.pace = parser.value(pace).toDouble(&ok);
        // The range test is written as a negation to refuse "nan" as well: it converts without
        // error, but each comparison with it is false. Both limits are allowed; 0.01 stretches one
        // simulated second to 100 real ones.
        if (!ok || !(options.pace >= 0.01 && options.pace <= 1000))
            reject(QStringLiteral("--pace needs a number from 0.01 to 1000"));
    }
    return options;
}
