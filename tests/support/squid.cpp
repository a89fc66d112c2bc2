#include "support/squid.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <QUrl>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

constexpr const char* SquidProgram = "/usr/sbin/squid";
constexpr const char* Helpers = "/usr/lib/squid/";

// Binds to port 0, so the system picks a free port, and reads the choice back with getsockname.
// The socket is closed again because squid must bind that port itself. Returns 0 when either call
// fails.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// The readiness probe for the constructor: a loopback connect is refused while nothing listens, so
// success means that squid has opened its port. No request is sent.
bool Accepts(int APort) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(APort));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Replaces an existing file. The temporary stream closes at the end of the statement, so the text
// is in the file before a program started next reads it.
void Write(const fs::path& APath, const std::string& AText) {
    std::ofstream(APath, std::ios::binary) << AText;
}

// A file that does not exist reads as an empty string, so a log may be asked for before squid has
// created it.
std::string Read(const fs::path& APath) {
    std::ifstream in(APath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts AArguments[0] with its output (both streams) in AOutput. posix_spawn, not fork: a test
// process under ThreadSanitizer may not fork once it has threads.
pid_t Spawn(const std::vector<std::string>& AArguments, const std::string& AOutput) {
    // The pointers refer to the strings in AArguments, which outlive the call.
    std::vector<char*> argv;
    for (const std::string& argument : AArguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, AOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the open of descriptor 1: standard error then shares its file and offset, and
    // neither stream overwrites the other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs a program to its end; its output, trimmed.
std::string Run(const std::vector<std::string>& AArguments, const std::string& AOutput) {
    // The output is read only after waitpid, when the program has written all of it. The exit
    // status is not passed on.
    const pid_t pid = Spawn(AArguments, AOutput);
    int status = 0;
    if (pid > 0)
        ::waitpid(pid, &status, 0);
    std::string output = Read(AOutput);
    while (!output.empty() && std::isspace(static_cast<unsigned char>(output.back())))
        output.pop_back();
    return output;
}

} // namespace

bool TSquid::Installed() {
    return ::access(SquidProgram, X_OK) == 0;
}

TSquid::TSquid(TMode AMode, const std::string& ABumpRootPem, const std::string& ABumpRootKeyPem,
               const std::string& AOriginCaPem) {
    // An array, not a pointer to a literal, because mkdtemp writes the folder's real name over the
    // X's.
    char pattern[] = "/tmp/tessaly-squid.XXXXXX";
    if (!::mkdtemp(pattern) || !Installed()) {
        FError = "squid is not installed";
        return;
    }
    FDir = pattern;
    const fs::path dir(FDir);
    FPort = FreePort();
    // The line stays open here: Bump appends its options to it, and the line break that starts the
    // next block ends it.
    std::string conf = "http_port 127.0.0.1:" + std::to_string(FPort);
    if (AMode == TMode::Bump) {
        // Certificate and key share one file, since the http_port line names only tls-cert.
        Write(dir / "root.pem", ABumpRootPem + ABumpRootKeyPem);
        // Squid checks the origin server's certificate against this authority; a test authority is
        // unknown to the system's store.
        Write(dir / "origin-ca.pem", AOriginCaPem);
        conf += " ssl-bump tls-cert=" + FDir + "/root.pem generate-host-certificates=on "
                "dynamic_cert_mem_cache_size=4MB";
    }
    // Caching is off, so a repeated request reaches the origin again. A shutdown lifetime of 0
    // keeps squid from waiting for open connections when the destructor ends it.
    conf += "\npid_filename " + FDir + "/squid.pid\ncache_log " + FDir + "/cache.log\naccess_log stdio:" + FDir +
            "/access.log\ncoredump_dir " + FDir +
            "\ncache deny all\ncache_mem 0 MB\nvisible_hostname squid-test\npinger_enable off\n"
            "netdb_filename none\nshutdown_lifetime 0 seconds\n";
    switch (AMode) {
    case TMode::Open:
        conf += "http_access allow all\n";
        break;
    case TMode::Bump:
        conf += std::string("sslcrtd_program ") + Helpers + "security_file_certgen -s " + FDir +
                "/ssl_db -M 4MB\nsslcrtd_children 1\ntls_outgoing_options cafile=" + FDir +
                "/origin-ca.pem\nacl step1 at_step SslBump1\nacl step2 at_step SslBump2\n"
                // The server's certificate first, so that the forged one names what it names.
                "ssl_bump peek step1\nssl_bump stare step2\nssl_bump bump all\n"
                "http_access allow all\n";
        break;
    case TMode::Basic:
        // One line of user, colon and hash. Run has removed the line break that openssl prints, so
        // the only one is that added here.
        Write(dir / "htpasswd", std::string(ValidUser) + ":" +
                                    Run({"/usr/bin/openssl", "passwd", "-apr1", ValidPassword}, FDir + "/passwd.out") +
                                    "\n");
        conf += std::string("auth_param basic program ") + Helpers + "basic_ncsa_auth " + FDir +
                "/htpasswd\nauth_param basic realm tessaly-test\nacl authed proxy_auth REQUIRED\n"
                "http_access allow authed\nhttp_access deny all\n";
        break;
    case TMode::Digest:
        // Unlike the Basic file, this one holds the password in plain text.
        Write(dir / "digest", std::string(ValidUser) + ":" + ValidPassword + "\n");
        conf += std::string("auth_param digest program ") + Helpers + "digest_file_auth " + FDir +
                "/digest\nauth_param digest realm tessaly-test\nacl authed proxy_auth REQUIRED\n"
                "http_access allow authed\nhttp_access deny all\n";
        break;
    case TMode::Ntlm:
        // ntlm_fake_auth takes every password (and mangles the user name around it): a deny that ends
        // on a sign-in acl asks again (407), which stands for a refused password.
        conf += std::string("auth_param ntlm program ") + Helpers + "ntlm_fake_auth\nauth_param ntlm children 2\n"
                "acl authed proxy_auth_regex " + ValidUser + "\nhttp_access deny !authed\n"
                "http_access allow authed\nhttp_access deny all\n";
        break;
    }
    Write(dir / "squid.conf", conf);
    // Run as root, squid and its helpers take the rights of the user "proxy": the folder is theirs.
    if (::geteuid() == 0)
        if (const passwd* proxy = ::getpwnam("proxy")) {
            // The iterator does not yield the folder itself, so it gets its own chown; mkdtemp
            // made it for its owner alone, and squid's user could not enter it otherwise.
            for (const auto& entry : fs::recursive_directory_iterator(dir))
                (void)::chown(entry.path().c_str(), proxy->pw_uid, proxy->pw_gid);
            (void)::chown(FDir.c_str(), proxy->pw_uid, proxy->pw_gid);
        }
    // The certificate database must exist before squid starts the helper on it. It is created
    // after the ownership pass above, so it needs a pass of its own.
    if (AMode == TMode::Bump) {
        const std::string db = FDir + "/ssl_db";
        Run({std::string(Helpers) + "security_file_certgen", "-c", "-s", db, "-M", "4MB"}, FDir + "/certgen.out");
        if (::geteuid() == 0)
            if (const passwd* proxy = ::getpwnam("proxy"))
                for (const auto& entry : fs::recursive_directory_iterator(db))
                    (void)::chown(entry.path().c_str(), proxy->pw_uid, proxy->pw_gid),
                        (void)::chown(db.c_str(), proxy->pw_uid, proxy->pw_gid);
    }

    const std::string config = FDir + "/squid.conf";
    const std::string output = FDir + "/squid.out";
    // With -N squid stays in the foreground, so FPid is the proxy itself and can be watched and
    // signalled.
    FPid = Spawn({SquidProgram, "-N", "-f", config}, output);
    if (FPid <= 0) {
        FError = "squid could not be started";
        FPid = 0;
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Accepts(FPort)) {
        int status = 0;
        // Gives up at once when squid has exited, otherwise after 20 seconds.
        if (::waitpid(FPid, &status, WNOHANG) == FPid || std::chrono::steady_clock::now() > deadline) {
            FError = Read(output) + Read(dir / "cache.log");
            // Returns 0 only if squid still runs, which is the time-out case. After an exit the
            // call above has already reaped it, and its pid must not be signalled.
            if (::waitpid(FPid, &status, WNOHANG) == 0) {
                ::kill(FPid, SIGKILL);
                ::waitpid(FPid, &status, 0);
            }
            FPid = 0;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

TSquid::~TSquid() {
    // A pid of 0 would make kill signal the test's own process group.
    if (FPid > 0) {
        ::kill(FPid, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::waitpid(FPid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(FPid, SIGKILL);
                ::waitpid(FPid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (!FDir.empty()) {
        std::error_code ignored;
        fs::remove_all(FDir, ignored);
    }
}

// Either part alone is enough to add credentials. Both are percent-encoded so that their
// characters cannot end the user part early: user "a@b" with password "c:d" gives "a%40b:c%3Ad@"
// before the host.
std::string TSquid::Url(const std::string& AUser, const std::string& APassword) const {
    std::string url = "http://";
    if (!AUser.empty() || !APassword.empty())
        url += QUrl::toPercentEncoding(QString::fromStdString(AUser)).toStdString() + ":" +
               QUrl::toPercentEncoding(QString::fromStdString(APassword)).toStdString() + "@";
    return url + HostPort();
}

// Reads the file anew on each call, so later requests show up in a later call.
std::string TSquid::AccessLog() const {
    return Read(fs::path(FDir) / "access.log");
}

} // namespace testsupport

namespace testsupport {
// The same log whose text the constructor puts into FError when squid does not come up.
std::string TSquid::CacheLog() const {
    return Read(fs::path(FDir) / "cache.log");
}
} // namespace testsupport
