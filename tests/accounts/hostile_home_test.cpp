// Home folders arranged by someone else: a ".zarn" folder or files in it that
// another user controls, or links that lead out of it. Each case says what
// the account operations return, and nothing outside "~/.zarn" may change.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include "accounts/account_container.h"
#include "deadline.h"
#include "fake_platform.h"
#include "log_capture.h"
#include "temporary_home.h"

namespace zarn {
namespace {

using test::LogCapture;

// giveAway() uses this id and the expected messages spell it out as "user id 4242", so both must
// change together. lchown() takes a bare number, so no account with this id has to exist.
constexpr uid_t kOtherUser = 4242;

// Turns one path into text, so that two snapshots can be compared and a mismatch reads well. The
// mode includes the file type bits: a plain file with mode 0644 gives "mode 100644". Times are
// left out, so a file that was merely read, or rewritten with the same bytes, counts as unchanged.
QString describe(const QString& path) {
  struct stat info {};
  // lstat() looks at a link itself. With stat() a dangling link would be reported as gone, and a
  // link to a file would look like that file.
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
    return QStringLiteral("gone");
  }
  QString text = QStringLiteral("mode %1 owner %2").arg(info.st_mode, 0, 8).arg(info.st_uid);
  if (S_ISLNK(info.st_mode)) {
    text += QStringLiteral(" -> ") + QFile::symLinkTarget(path);
  } else if (S_ISREG(info.st_mode)) {
    // Only regular files are opened, because opening a FIFO for reading would wait for a writer. A
    // file that cannot be opened is still compared by mode and owner.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
      // The whole content is read into memory. The 1900 MiB container is spared this because its
      // case takes the snapshot without the folder.
      text += QStringLiteral(" sha256 ") +
              QString::fromLatin1(
                  QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
    }
  }
  return text;
}

// Every entry under the home folder, links not followed; the real folder
// ".zarn" and what is in it only when `withFolder`.
QMap<QString, QString> snapshot(const QString& home, bool withFolder) {
  const QString folder = home + QStringLiteral("/.zarn");
  // isDir() follows links, so a link to a folder needs the second test. A ".zarn" that is a link
  // stays in the snapshot whatever `withFolder` says, and replacing the link would be noticed.
  const bool folderIsReal = QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink();
  QMap<QString, QString> entries;
  // Hidden brings in the dot names, and System brings in FIFOs and dangling links, which Qt
  // otherwise leaves out.
  QDirIterator it(home, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    // The slash in the prefix keeps a neighbour such as ".zarn-old" in the snapshot; without it
    // such an entry would be skipped as well.
    if (!withFolder && folderIsReal && (path == folder || path.startsWith(folder + '/'))) {
      continue;
    }
    // The map sorts by path, so the order in which the file system lists entries has no effect on
    // the comparison.
    entries.insert(path, describe(path));
  }
  return entries;
}

// mkdir() applies the umask: with 022, a request for 0777 makes a folder with 0755. The chmod()
// sets the exact mode that the cases rely on.
void makeFolder(const QString& path, mode_t mode) {
  ASSERT_EQ(::mkdir(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// The file is created with default permissions and gets its exact mode once the content is written
// and flushed by close().
void makeFile(const QString& path, const QByteArray& content, mode_t mode) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(content);
  file.close();
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// The target comes first, as with symlink(), and is stored as plain text. It need not exist, which
// is how the dangling links are made.
void makeLink(const QString& target, const QString& link) {
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
            0);
}

void makeFifo(const QString& path) {
  ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << path.toStdString();
}

// A file whose size says gigabytes but that takes no room on the disk.
void makeSparse(const QString& path, off_t size) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  // Extends the empty file without writing data, so the size is reported in full while the content
  // reads as zeros.
  ASSERT_EQ(::ftruncate(file.handle(), size), 0);
  file.close();
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
}

// lchown() changes a link itself rather than what it points to. Changing the owner needs
// privileges, so a case that calls this must set `needsRoot`.
void giveAway(const QString& path) {
  ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser), 0);
}

// Content for planted key files. The cases that use it expect a refusal because of a link, the
// mode or the owner, not because of these bytes.
const QByteArray kKey(32, '\x5a');

// One arranged home and what must come of it. The test calls `arrange` first and then checks
// `add`, `list` and `persist` in that order on a single container.
struct HostileHome {
  const char* name;
  bool needsRoot;  // to give a file to another user
  // A plain function pointer, so the lambdas in the table cannot capture anything and get the home
  // folder as their argument.
  void (*arrange)(const QString& home);
  ReturnCode add;
  ReturnCode list;
  ReturnCode persist;    // in the file store, after the add; Ok when not tried
  const char* logged;    // part of an error or warning line; %1 is the home folder
  // When false, changes inside a real ".zarn" are accepted and the comparison covers the rest of
  // the home folder.
  bool folderUntouched;  // nothing in the folder may change either
};

// Found by GoogleTest through the argument's type; without it a failing case would be printed as
// raw bytes.
void PrintTo(const HostileHome& hostile, std::ostream* out) { *out << hostile.name; }

class HostileHomeTest : public ::testing::TestWithParam<HostileHome> {};

TEST_P(HostileHomeTest, IsRefusedAndNothingOutsideChanges) {
  const HostileHome& hostile = GetParam();
  // Has to come before `arrange`, since giveAway() would fail for an ordinary user and the case
  // would be reported as broken instead of skipped.
  if (hostile.needsRoot && ::geteuid() != 0) {
    GTEST_SKIP() << "giving a file to another user needs root";
  }
  test::TemporaryHome home;
  test::ScopedVariable store("ZARN_CREDENTIAL_STORE", "file");
  hostile.arrange(home.path());
  // A FIFO in a file's place must not hold an operation in open().
  const test::Deadline deadline(std::chrono::seconds(60), "the account operations");
  // Taken after the arranging and before the first operation, so a difference at the end comes
  // from the account operations alone.
  const auto before = snapshot(home.path(), hostile.folderUntouched);

  // Listens from before the container is constructed, so a message logged during construction
  // counts too.
  LogCapture capture;
  AccountContainer container;
  EXPECT_EQ(container.addAccount("alice"), hostile.add);
  QByteArray listing;
  EXPECT_EQ(container.listAccounts(listing), hostile.list);
  // Ok stands for "not tried", so a row cannot ask for a persisting that succeeds.
  if (hostile.persist != Ok) {
    EXPECT_EQ(container.setPersistedPassword("alice", "pw", 0), hostile.persist);
  }
  const QString logged = QString::fromUtf8(hostile.logged).arg(home.path());
  EXPECT_TRUE(capture.anyContains(logged)) << "no line with: " << logged.toStdString() << "\n"
                                           << capture.lines().join('\n').toStdString();
  // This also catches writes through a dangling link: they would create "nowhere" or "planted",
  // which the first snapshot does not have.
  EXPECT_EQ(snapshot(home.path(), hostile.folderUntouched), before);
  const QFileInfo folder(home.zarnFolder());
  // A refused folder, one that is a link or belongs to another user, keeps its mode. A folder that
  // is used must end at 0700, as in the case that starts from 0777.
  if (folder.isDir() && !folder.isSymLink() && folder.ownerId() == ::geteuid()) {
    EXPECT_EQ(test::fileMode(home.zarnFolder()), 0700);
  }
}

// The place of the trouble decides the codes. A refused folder gives GeneralError for adding and
// listing; a bad container or key gives AccountStorageCorrupted for both. A bad secrets file
// leaves both Ok and shows up when the password is persisted. A folder that is merely too open is
// narrowed and then used.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileHomeTest,
    ::testing::Values(
        HostileHome{"FolderOfAnotherUser", true,
                    [](const QString& home) {
                      makeFolder(home + "/.zarn", 0700);
                      giveAway(home + "/.zarn");
                    },
                    GeneralError, GeneralError, Ok,
                    "The credentials folder \"%1/.zarn\" is not used: it is owned by user id 4242",
                    true},
        HostileHome{"FolderOpenToEveryone", false,
                    [](const QString& home) { makeFolder(home + "/.zarn", 0777); }, Ok, Ok, Ok,
                    "was open to other users (mode 777); it is now 700", false},
        HostileHome{"FolderIsALink", false,
                    [](const QString& home) {
                      // The target lies inside the home folder, so the snapshot would show a file
                      // created there through the link.
                      makeFolder(home + "/shared", 0777);
                      makeLink(home + "/shared", home + "/.zarn");
                    },
                    GeneralError, GeneralError, Ok,
                    "The credentials folder \"%1/.zarn\" is not used: it is a symbolic link", true},
        HostileHome{"FolderIsADanglingLink", false,
                    [](const QString& home) { makeLink(home + "/nowhere", home + "/.zarn"); },
                    GeneralError, GeneralError, Ok, "is not used: it is a symbolic link", true},
        HostileHome{"ContainerIsALinkToAUserFile", false,
                    [](const QString& home) {
                      makeFile(home + "/notes.txt", "my notes", 0644);
                      makeFolder(home + "/.zarn", 0700);
                      makeLink(home + "/notes.txt", home + "/.zarn/.creds");
                    },
                    AccountStorageCorrupted, AccountStorageCorrupted, Ok,
                    "Cannot open \"%1/.zarn/.creds\" a symbolic link", false},
        HostileHome{"ContainerIsADanglingLink", false,
                    [](const QString& home) {
                      makeFolder(home + "/.zarn", 0700);
                      makeLink(home + "/planted", home + "/.zarn/.creds");
                    },
                    AccountStorageCorrupted, AccountStorageCorrupted, Ok,
                    "Cannot open \"%1/.zarn/.creds\" a symbolic link", false},
        HostileHome{"ContainerOfAnotherUser", true,
                    [](const QString& home) {
                      makeFolder(home + "/.zarn", 0700);
                      // The mode is the proper one, which leaves the owner as the reason to
                      // refuse. The case runs as root, who could read the file anyway, so the file
                      // permissions alone would not stop it.
                      makeFile(home + "/.zarn/.creds", "sealed by someone else", 0600);
                      giveAway(home + "/.zarn/.creds");
                    },
                    AccountStorageCorrupted, AccountStorageCorrupted, Ok,
                    "Cannot open \"%1/.zarn/.creds\" owned by another user", false},
        HostileHome{"ContainerIsAFifo", false,
                    [](const QString& home) {
                      makeFolder(home + "/.zarn", 0700);
                      makeFifo(home + "/.zarn/.creds");
                    },
                    AccountStorageCorrupted, AccountStorageCorrupted, Ok,
                    "Cannot open \"%1/.zarn/.creds\" not a regular file", false},
        HostileHome{"ContainerIsHugeAndSparse", false,
                    [](const QString& home) {
                      makeFolder(home + "/.zarn", 0700);
                      // 1900 MiB is 1992294400 bytes, just below 2147483648, so the size still
                      // fits a signed 32-bit integer and cannot pass as a negative number.
                      makeSparse(home + "/.zarn/.creds", off_t{1900} << 20);
                    },
                    AccountStorageCorrupted, AccountStorageCorrupted, Ok,
                    "\"%1/.zarn/.creds\" is too big", false},
        HostileHome{"SecretsAreAFifo", false,
                    [](const QString& home) {
                      makeFolder(home + "/.zarn", 0700);
                      makeFifo(home + "/.zarn/.secrets");
                    },
                    Ok, Ok, AccountError,
                    "Could not save credentials through WINAPI. WINAPI error: 31238", false},
        HostileHome{"KeyIsAFifo", false,
                    [](const QString& home) {
                      makeFolder(home + "/.zarn", 0700);
                      makeFifo(home + "/.zarn/user.key");
                    },
                    AccountStorageCorrupted, AccountStorageCorrupted, Ok,
                    "The key file \"%1/.zarn/user.key\" is not used: it is not a regular file",
                    false},
        HostileHome{"SecretsAreALinkToAUserFile", false,
                    [](const QString& home) {
                      makeFile(home + "/notes.txt", "my notes", 0644);
                      makeFolder(home + "/.zarn", 0700);
                      makeLink(home + "/notes.txt", home + "/.zarn/.secrets");
                    },
                    Ok, Ok, AccountError,
                    "Could not save credentials through WINAPI. WINAPI error: 40", false},
        HostileHome{"SecretsAreADanglingLink", false,
                    [](const QString& home) {
                      makeFolder(home + "/.zarn", 0700);
                      makeLink(home + "/planted", home + "/.zarn/.secrets");
                    },
                    Ok, Ok, AccountError,
                    "Could not save credentials through WINAPI. WINAPI error: 40", false},
        HostileHome{"KeyIsALinkToAUserFile", false,
                    [](const QString& home) {
                      // Owned by the user, with mode 0600, so the link is the reason for the
                      // refusal.
                      makeFile(home + "/key-copy", kKey, 0600);
                      makeFolder(home + "/.zarn", 0700);
                      makeLink(home + "/key-copy", home + "/.zarn/user.key");
                    },
                    AccountStorageCorrupted, AccountStorageCorrupted, Ok,
                    "The key file \"%1/.zarn/user.key\" is not used: it is a symbolic link", false},
        HostileHome{"KeyIsADanglingLink", false,
                    [](const QString& home) {
                      makeFolder(home + "/.zarn", 0700);
                      makeLink(home + "/planted", home + "/.zarn/user.key");
                    },
                    AccountStorageCorrupted, AccountStorageCorrupted, Ok,
                    "The key file \"%1/.zarn/user.key\" is not used: it is a symbolic link", false},
        HostileHome{"KeyReadableByOthers", false,
                    [](const QString& home) {
                      makeFolder(home + "/.zarn", 0700);
                      // Unlike the mode of an open folder, that of the key is not repaired: the
                      // snapshot includes the folder here, so the file must still have mode 644
                      // afterwards.
                      makeFile(home + "/.zarn/user.key", kKey, 0644);
                    },
                    AccountStorageCorrupted, AccountStorageCorrupted, Ok,
                    "The key file \"%1/.zarn/user.key\" is not used: it is readable by other "
                    "users (mode 644)",
                    true},
        HostileHome{"KeyOfAnotherUser", true,
                    [](const QString& home) {
                      makeFolder(home + "/.zarn", 0700);
                      makeFile(home + "/.zarn/user.key", kKey, 0600);
                      giveAway(home + "/.zarn/user.key");
                    },
                    AccountStorageCorrupted, AccountStorageCorrupted, Ok,
                    "The key file \"%1/.zarn/user.key\" is not used: it is owned by user id 4242",
                    false}),
    [](const ::testing::TestParamInfo<HostileHome>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace zarn
