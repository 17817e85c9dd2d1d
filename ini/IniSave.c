/* Saving a document to a file by path.
 *
 * The safe save writes a temporary file in the target's directory, created with the target's owner
 * and mode before any byte is written (a 0600 file is never readable by others, not even during
 * the save), checks every write, flush, fsync and close, and only then renames it over the target.
 * On any failure the temporary file is removed and the target is left as it was. */
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ini/IniInternal.h"

/* Mode of a file the save creates where none existed. */
enum { kNewFileMode = 0644 };

/* Length of the directory part of path: up to and including its last '/', 0 when it has none. */
static size_t directory_length(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != NULL ? (size_t)(slash - path) + 1 : 0;
}

/* "<dir>/a.ini" -> "<dir>/a.TMP"; "a.ini" (no directory) and names without an extension or with
 * the extension "TMP" -> "<path>.TMP". */
static char* named_temporary(const char* path) {
  size_t n = strlen(path);
  const char* slash = strrchr(path, '/');
  const char* dot = slash != NULL ? strrchr(slash, '.') : NULL;
  size_t keep = n;
  if (dot != NULL && strcmp(dot + 1, "TMP") != 0) keep = (size_t)(dot - path);
  char* name = (char*)ini_malloc(keep + 5);
  if (name == NULL) return NULL;
  memcpy(name, path, keep);
  memcpy(name + keep, ".TMP", 5);
  return name;
}

static char* mkstemp_template(const char* path) {
  static const char kPattern[] = "ini$$.TMPXXXXXX";
  size_t dir = directory_length(path);
  char* name = (char*)ini_malloc(dir + sizeof kPattern);
  if (name == NULL) return NULL;
  memcpy(name, path, dir);
  memcpy(name + dir, kPattern, sizeof kPattern);
  return name;
}

/* Whether the safe save may replace the target: an existing target must be writable, else its
 * directory must be. Unlike a trial creation of the target, this never shows readers an empty
 * file. */
static int target_writable(const char* path, int exists) {
  if (exists) {
    int fd = open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return 0;
    close(fd);
    return 1;
  }
  size_t dir = directory_length(path);
  char* name = dir != 0 ? ini_strndup(path, dir) : NULL;
  int ok = access(name != NULL ? name : ".", W_OK | X_OK) == 0;
  ini_free(name);
  return ok;
}

int IniSaveFile(IniDocument* doc, const char* path) {
  if (doc == NULL || path == NULL || path[0] == 0) return INI_E_INVALID;
  unsigned flags = doc->outputFlags;
  int safe = (flags & INI_OUT_SAFE_SAVE) != 0;
  struct stat target;
  int exists = stat(path, &target) == 0;
  char* temporary = NULL;
  int fd;
  if (safe) {
    if (!target_writable(path, exists)) return INI_E_ACCESS;
    if (flags & INI_OUT_MKSTEMP) {
      temporary = mkstemp_template(path);
      if (temporary == NULL) return INI_E_NO_MEMORY;
      fd = mkostemp(temporary, O_CLOEXEC);
      if (fd < 0) {
        ini_free(temporary);
        return INI_E_TEMP;
      }
    } else {
      temporary = named_temporary(path);
      if (temporary == NULL) return INI_E_NO_MEMORY;
      /* A stale file of that name from an interrupted save is replaced, never followed. */
      unlink(temporary);
      fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0) {
        ini_free(temporary);
        return INI_E_OPEN_WRITE;
      }
    }
    /* Owner first: a change of owner clears set-id bits that a later chmod would set. Failures
     * leave the file 0600 and ours, which exposes nothing. */
    if (exists && fchown(fd, target.st_uid, target.st_gid) != 0) {
      /* not permitted: the file stays ours */
    }
    if (fchmod(fd, exists ? (target.st_mode & 0777) : kNewFileMode) != 0) {
      /* the file stays 0600 */
    }
  } else {
    fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return INI_E_OPEN_WRITE;
  }
  const char* written = temporary != NULL ? temporary : path;

  /* Written through the descriptor in large blocks, each line copied once: a stream would copy it
   * again into its own buffer and write in smaller pieces. */
  int rc = ini_write_descriptor(doc, fd);
  if (rc >= 0 && (flags & INI_OUT_SYNC) && fsync(fd) != 0) rc = INI_E_WRITE;
  if (close(fd) != 0 && rc >= 0) rc = INI_E_WRITE;
  if (rc >= 0 && safe && rename(written, path) != 0) rc = INI_E_ACCESS;
  if (rc < 0) {
    unlink(written);
    ini_free(temporary);
    return rc;
  }
  ini_free(temporary);
  struct stat saved;
  if (stat(path, &saved) != 0) memset(&saved, 0, sizeof saved);
  ini_remember_file(doc, path, saved.st_mtim);
  return 0;
}
