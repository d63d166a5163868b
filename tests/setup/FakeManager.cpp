// Stands in for a running manager (or Bridge Server) process: it records how it was started and then waits.
// FAKE_MANAGER_RECORD names a file that gets one line with the arguments; FAKE_MANAGER_ON_TERM=refuse makes
// it ignore the polite termination request, as a busy manager does.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

int main(int argc, char** argv) {
    const char* onTerm = std::getenv("FAKE_MANAGER_ON_TERM");
    if (onTerm && std::strcmp(onTerm, "refuse") == 0)
        std::signal(SIGTERM, SIG_IGN);
    if (const char* record = std::getenv("FAKE_MANAGER_RECORD"); record && *record) {
        if (std::FILE* file = std::fopen(record, "a")) {
            for (int index = 1; index < argc; ++index)
                std::fprintf(file, "%s%s", index > 1 ? " " : "", argv[index]);
            std::fputc('\n', file);
            std::fclose(file);
        }
    }
    for (;;)
        pause();
}
