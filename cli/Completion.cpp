/*
 * Turns the command table into a shell script that completes kelvanectl's command words, operands
 * and options. The bash and zsh generators each walk the table twice, once for operand words and
 * once for options, and paste the resulting case arms into a fixed script template. When Tab is
 * pressed, that script finds the command and counts the operands before the cursor, then looks up
 * the arm for the next position. Both generators use the same lookup keys, so a change to how
 * positions are counted has to be made in both.
 */
#include "Completion.h"

#include "CommandLine.h"

#include <QStringList>

namespace {

// Joins without quoting, because the shell splits the result at spaces again. Table entries must
// therefore hold no spaces or characters special to the shell.
QString words(const QStringList& list) {
    return list.join(u' ');
}

QString bashScript() {
    QString cases;
    for (const CommandShape& shape : commandTable()) {
        for (qsizetype position = 0; position < shape.operands.size(); ++position) {
            // A free value gets no arm, so the script's word list stays empty there and nothing is
            // suggested.
            if (shape.operands[position].isEmpty())
                continue;
            // Operand positions count from 1 in the script: a command foo whose second operand is
            // on or off yields foo:2) words="on off" ;;.
            cases += QStringLiteral("        %1:%2) words=\"%3\" ;;\n")
                         .arg(shape.word)
                         .arg(position + 1)
                         .arg(words(shape.operands[position]));
        }
    }
    QString options;
    // The arm replaces the script's initial option list, so the global options are repeated here;
    // otherwise they would vanish once a command is typed.
    for (const CommandShape& shape : commandTable())
        options += QStringLiteral("        %1) options=\"%2\" ;;\n")
                       .arg(shape.word, words(shape.options + globalOptions()));
    // The four texts go in with one arg() call, which does not search inserted text for further
    // placeholders. In the script, position counts finished operands: with "foo a" before the
    // cursor it is 1, and foo:2 is looked up. A current word starting with a dash switches to the
    // options.
    return QStringLiteral(
               "# bash completion for kelvanectl, made from its command table.\n"
               "_kelvanectl() {\n"
               "    local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD-1]}\n"
               "    if [[ $previous == --language ]]; then\n"
               "        COMPREPLY=($(compgen -W \"de en\" -- \"$current\")); return\n"
               "    fi\n"
               "    local command= position=0 i word\n"
               "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
               "        word=${COMP_WORDS[i]}\n"
               "        if [[ $word == --language || $word == --interval ]]; then ((i++)); continue; fi\n"
               "        [[ $word == -* ]] && continue\n"
               "        if [[ -z $command ]]; then command=$word; else ((position++)); fi\n"
               "    done\n"
               "    local words= options=\"%1\"\n"
               "    if [[ -z $command ]]; then\n"
               "        words=\"%2 help\"\n"
               "    else\n"
               "        case $command in\n"
               "%3"
               "        esac\n"
               "        case $command:$((position + 1)) in\n"
               "%4"
               "        esac\n"
               "    fi\n"
               "    if [[ $current == -* ]]; then words=$options; fi\n"
               "    COMPREPLY=($(compgen -W \"$words\" -- \"$current\"))\n"
               "}\n"
               "complete -F _kelvanectl kelvanectl\n")
        .arg(words(globalOptions()), words(commandWords()), options, cases);
}

// Differs from the bash version in using arrays, since zsh does not split an unquoted scalar at
// spaces.
QString zshScript() {
    QString cases;
    for (const CommandShape& shape : commandTable()) {
        for (qsizetype position = 0; position < shape.operands.size(); ++position) {
            if (shape.operands[position].isEmpty())
                continue;
            // "words" is zsh's own array of the line being completed.
            cases += QStringLiteral("        %1:%2) words_here=(%3) ;;\n")
                         .arg(shape.word)
                         .arg(position + 1)
                         .arg(words(shape.operands[position]));
        }
    }
    QString options;
    for (const CommandShape& shape : commandTable())
        options += QStringLiteral("        %1) option_words=(%2) ;;\n")
                       .arg(shape.word, words(shape.options + globalOptions()));
    // The loop starts at 2 because zsh arrays count from 1 and the first word is the program's
    // name. compadd matches against the typed prefix itself, so no compgen filter is needed, and
    // its "--" keeps candidates such as --json from being read as its own options.
    return QStringLiteral(
               "#compdef kelvanectl\n"
               "# zsh completion for kelvanectl, made from its command table.\n"
               "_kelvanectl() {\n"
               "    local current=${words[CURRENT]} previous=${words[CURRENT-1]}\n"
               "    if [[ $previous == --language ]]; then\n"
               "        compadd -- de en; return\n"
               "    fi\n"
               "    local command= position=0 i word\n"
               "    for ((i = 2; i < CURRENT; i++)); do\n"
               "        word=${words[i]}\n"
               "        if [[ $word == --language || $word == --interval ]]; then ((i++)); continue; fi\n"
               "        [[ $word == -* ]] && continue\n"
               "        if [[ -z $command ]]; then command=$word; else ((position++)); fi\n"
               "    done\n"
               "    local -a candidates option_words\n"
               "    option_words=(%1)\n"
               "    if [[ -z $command ]]; then\n"
               "        candidates=(%2 help)\n"
               "    else\n"
               "        local -a words_here\n"
               "        case $command in\n"
               "%3"
               "        esac\n"
               "        case $command:$((position + 1)) in\n"
               "%4"
               "        esac\n"
               "        candidates=($words_here)\n"
               "    fi\n"
               "    if [[ $current == -* ]]; then candidates=($option_words); fi\n"
               "    compadd -- $candidates\n"
               "}\n"
               "compdef _kelvanectl kelvanectl\n")
        .arg(words(globalOptions()), words(commandWords()), options, cases);
}

} // namespace

// Any value other than exactly "zsh" yields the bash script, so an unknown shell name has to be
// refused before this call.
QString completionScript(const QString& shell) {
    return shell == QLatin1String("zsh") ? zshScript() : bashScript();
}
