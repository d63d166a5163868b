// replace-atomically STAGED TARGET
//
// Puts STAGED in place of TARGET with one rename, for the installation script: when TARGET exists the two are
// exchanged (the old copy is then at STAGED, for the caller to remove), otherwise STAGED is renamed to
// TARGET. At no moment is TARGET missing or a part of either copy, so a script ended at any point leaves the
// old or the new copy in place. Both must be on the same file system. Exit status 0 on success, 1 with a
// message when the file system cannot do it (nothing is changed then), 2 for a wrong call.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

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

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: replace-atomically STAGED TARGET\n");
        return 2;
    }
    const char* staged = argv[1];
    const char* target = argv[2];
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
