// replace-atomically STAGED TARGET
// replace-atomically --journal JOURNAL STAGED TARGET [STAGED TARGET ...]
// replace-atomically --recover JOURNAL
//
// Puts STAGED in place of TARGET with one rename, for the installation script: when TARGET exists the two are
// exchanged (the old copy is then at STAGED, for the caller to remove), otherwise STAGED is renamed to
// TARGET. At no moment is TARGET missing or a part of either copy, so a script ended at any point leaves the
// old or the new copy in place. Both must be on the same file system.
//
// With a journal, several pairs are exchanged as one: the journal names every pair and the new copy's file
// before the first exchange and goes after the last. A run ended between the two leaves it behind, and the
// next run with that journal (or --recover) first turns back every exchange made, so that the pairs are all
// old or all new, never mixed. A pair that cannot be exchanged turns back the others likewise.
//
// Exit status 0 on success, 1 with a message when the file system cannot do it (the old copies are then in
// place), 2 for a wrong call.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

#if defined(__APPLE__)
int exchange(const char* staged, const char* target) {
    return renamex_np(staged, target, RENAME_SWAP);
}
int renameNew(const char* staged, const char* target) {
    return renamex_np(staged, target, RENAME_EXCL);
}
#else
int exchange(const char* staged, const char* target) {
    return renameat2(AT_FDCWD, staged, AT_FDCWD, target, RENAME_EXCHANGE);
}
int renameNew(const char* staged, const char* target) {
    return renameat2(AT_FDCWD, staged, AT_FDCWD, target, RENAME_NOREPLACE);
}
#endif

int failed(const char* what, const char* staged, const char* target) {
    std::fprintf(stderr, "replace-atomically: cannot %s %s and %s: %s\n", what, staged, target,
                 std::strerror(errno));
    return 1;
}

int replace(const char* staged, const char* target) {
    struct stat existing {};
    if (::lstat(target, &existing) == 0)
        return exchange(staged, target) == 0 ? 0 : failed("exchange", staged, target);
    if (errno != ENOENT)
        return failed("look at", staged, target);
    if (renameNew(staged, target) == 0)
        return 0;
    // Something took the name meanwhile: it is replaced like any earlier copy.
    if (errno == EEXIST)
        return exchange(staged, target) == 0 ? 0 : failed("exchange", staged, target);
    return failed("rename", staged, target);
}

struct Pair {
    std::string staged;
    std::string target;
    // The new copy, known by its file, wherever the exchanges have put it.
    unsigned long long device = 0;
    unsigned long long inode = 0;
};

bool isNewCopy(const std::string& path, const Pair& pair) {
    struct stat found {};
    return ::lstat(path.c_str(), &found) == 0 &&
           static_cast<unsigned long long>(found.st_dev) == pair.device &&
           static_cast<unsigned long long>(found.st_ino) == pair.inode;
}

// Every field ends with a NUL byte, as no path can hold one.
bool writeJournal(const std::string& journal, const std::vector<Pair>& pairs) {
    const std::string written = journal + ".writing";
    const int file = ::open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0)
        return false;
    std::string content;
    for (const Pair& pair : pairs) {
        content += std::to_string(pair.device) + '\0' + std::to_string(pair.inode) + '\0' + pair.staged +
                   '\0' + pair.target + '\0';
    }
    bool whole = ::write(file, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    whole = ::fsync(file) == 0 && whole;
    whole = ::close(file) == 0 && whole;
    return whole && ::rename(written.c_str(), journal.c_str()) == 0;
}

bool readJournal(const std::string& journal, std::vector<Pair>& pairs) {
    std::FILE* file = std::fopen(journal.c_str(), "rb");
    if (!file)
        return false;
    std::string content;
    char buffer[4096];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        content.append(buffer, count);
    std::fclose(file);
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t end = content.find('\0'); end != std::string::npos; end = content.find('\0', start)) {
        fields.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    if (start != content.size() || fields.size() % 4 != 0)
        return false;
    for (size_t index = 0; index < fields.size(); index += 4)
        pairs.push_back({fields[index + 2], fields[index + 3], std::stoull(fields[index]),
                         std::stoull(fields[index + 1])});
    return true;
}

// Turns back every exchange that was made: the old copies go back in place, the new ones to their staging
// names. True when nothing new is left in place.
bool turnBack(const std::vector<Pair>& pairs) {
    bool whole = true;
    for (auto pair = pairs.rbegin(); pair != pairs.rend(); ++pair) {
        if (!isNewCopy(pair->target, *pair))
            continue;
        struct stat old {};
        const bool oldThere = ::lstat(pair->staged.c_str(), &old) == 0;
        const int result = oldThere ? exchange(pair->staged.c_str(), pair->target.c_str())
                                    : renameNew(pair->target.c_str(), pair->staged.c_str());
        if (result != 0) {
            failed("turn back", pair->staged.c_str(), pair->target.c_str());
            whole = false;
        }
    }
    return whole;
}

int recover(const std::string& journal) {
    if (::access(journal.c_str(), F_OK) != 0)
        return 0;
    std::vector<Pair> pairs;
    if (!readJournal(journal, pairs)) {
        std::fprintf(stderr, "replace-atomically: cannot read the journal %s\n", journal.c_str());
        return 1;
    }
    if (!turnBack(pairs))
        return 1;
    return ::unlink(journal.c_str()) == 0 ? 0 : failed("remove", journal.c_str(), "its pairs");
}

int replaceAll(const std::string& journal, std::vector<Pair> pairs) {
    if (recover(journal) != 0)
        return 1;
    for (Pair& pair : pairs) {
        struct stat staged {};
        if (::lstat(pair.staged.c_str(), &staged) != 0)
            return failed("look at", pair.staged.c_str(), pair.target.c_str());
        pair.device = static_cast<unsigned long long>(staged.st_dev);
        pair.inode = static_cast<unsigned long long>(staged.st_ino);
    }
    if (!writeJournal(journal, pairs))
        return failed("write the journal", journal.c_str(), "its pairs");
    for (const Pair& pair : pairs) {
        if (replace(pair.staged.c_str(), pair.target.c_str()) != 0) {
            if (turnBack(pairs))
                ::unlink(journal.c_str());
            return 1;
        }
    }
    return ::unlink(journal.c_str()) == 0 ? 0 : failed("remove", journal.c_str(), "its pairs");
}

int usage() {
    std::fprintf(stderr, "usage: replace-atomically STAGED TARGET\n"
                         "       replace-atomically --journal JOURNAL STAGED TARGET [STAGED TARGET ...]\n"
                         "       replace-atomically --recover JOURNAL\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--recover") == 0)
        return recover(argv[2]);
    if (argc >= 5 && argc % 2 == 1 && std::strcmp(argv[1], "--journal") == 0) {
        std::vector<Pair> pairs;
        for (int index = 3; index < argc; index += 2)
            pairs.push_back({argv[index], argv[index + 1]});
        return replaceAll(argv[2], std::move(pairs));
    }
    if (argc != 3 || argv[1][0] == '-')
        return usage();
    return replace(argv[1], argv[2]);
}
