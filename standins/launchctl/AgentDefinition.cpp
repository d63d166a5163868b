#include "AgentDefinition.h"

#include <QFile>

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

namespace {

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPointer = std::unique_ptr<void, PlistDeleter>;

std::optional<QString> stringValue(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    char* value = nullptr;
    plist_get_string_val(node, &value);
    QString text = QString::fromUtf8(value);
    std::free(value);
    return text;
}

} // namespace

std::optional<AgentDefinition> readAgentDefinition(const QString& path, QString& problem) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problem = path + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    plist_t parsed = nullptr;
    plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &parsed);
    const PlistPointer root(parsed);
    if (!parsed || plist_get_node_type(parsed) != PLIST_DICT) {
        problem = path + QStringLiteral(": not a property list dictionary");
        return std::nullopt;
    }

    AgentDefinition agent;
    const auto label = stringValue(plist_dict_get_item(parsed, "Label"));
    if (!label || label->isEmpty()) {
        problem = path + QStringLiteral(": no Label");
        return std::nullopt;
    }
    agent.label = *label;

    if (plist_t list = plist_dict_get_item(parsed, "ProgramArguments")) {
        if (plist_get_node_type(list) != PLIST_ARRAY) {
            problem = path + QStringLiteral(": ProgramArguments is not an array");
            return std::nullopt;
        }
        for (uint32_t i = 0; i < plist_array_get_size(list); ++i) {
            const auto argument = stringValue(plist_array_get_item(list, i));
            if (!argument) {
                problem = path + QStringLiteral(": ProgramArguments holds a value that is not a string");
                return std::nullopt;
            }
            agent.arguments << *argument;
        }
    }
    // As in launchd: Program names the executable, ProgramArguments the whole argument vector.
    agent.program = stringValue(plist_dict_get_item(parsed, "Program")).value_or(agent.arguments.value(0));
    if (agent.program.isEmpty()) {
        problem = path + QStringLiteral(": neither Program nor ProgramArguments");
        return std::nullopt;
    }
    if (agent.arguments.isEmpty())
        agent.arguments << agent.program;

    if (plist_t run = plist_dict_get_item(parsed, "RunAtLoad");
        run && plist_get_node_type(run) == PLIST_BOOLEAN) {
        uint8_t value = 0;
        plist_get_bool_val(run, &value);
        agent.runAtLoad = value != 0;
    }
    agent.workingDirectory = stringValue(plist_dict_get_item(parsed, "WorkingDirectory")).value_or(QString());

    if (plist_t variables = plist_dict_get_item(parsed, "EnvironmentVariables");
        variables && plist_get_node_type(variables) == PLIST_DICT) {
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(variables, &iterator);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(variables, iterator, &key, &value);
            if (!key)
                break;
            if (const auto text = stringValue(value))
                agent.environment.insert(QString::fromUtf8(key), *text);
            std::free(key);
        }
        std::free(iterator);
    }
    return agent;
}
