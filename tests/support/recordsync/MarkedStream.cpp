/*
 * Builds video fixtures by running a shell script from the source tree's tools/make-fixtures into
 * the record-sync work folder, and reuses an earlier result when nothing has changed. makeOnce
 * quotes the script path and its arguments into one command line and records a recipe of that
 * command plus the script's text. It compares the recipe with the last successful one while
 * holding a per-name file lock, so parallel test processes build a fixture once and the others
 * wait. The two public makers first probe for the external tools, then pass their own arguments
 * through makeOnce.
 */
#include "tests/support/recordsync/MarkedStream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace recordsync {

namespace {

namespace fs = std::filesystem;

// Wraps text in single quotes for the shell and turns each embedded quote into '\'' so it
// survives; for example, it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Reads the whole file as raw bytes; a missing or unreadable file yields an empty string, so on a
// first run no recipe ever matches.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Holds an exclusive lock on a file while it lives.
class FileLock {
public:
    // O_CREAT makes the lock file on first use, and flock blocks until no other process holds it;
    // if open fails, the object silently holds no lock. Closing the descriptor in the destructor
    // releases the lock.
    explicit FileLock(const fs::path& path) : fd_(::open(path.c_str(), O_CREAT | O_RDWR, 0644)) {
        if (fd_ >= 0)
            ::flock(fd_, LOCK_EX);
    }
    ~FileLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

// Runs "script options output arguments" once into the output under work/name (a folder or a file) and
// keeps the recipe beside it; an output made by the same recipe before is taken as it is. Answers why it
// failed, or nothing.
std::string makeOnce(const std::string& name, const char* script, const std::vector<std::string>& options,
                     const fs::path& output, const std::vector<std::string>& arguments,
                     const std::string& environment) {
    const fs::path work = VELOQ_RECORD_SYNC_WORK_DIR;
    const fs::path source = fs::path(VELOQ_SOURCE_DIR) / "tools/make-fixtures" / script;
    std::error_code ignored;
    fs::create_directories(work, ignored);
    std::string command = shellQuoted(source.string());
    for (const std::string& option : options)
        command += " " + shellQuoted(option);
    command += " " + shellQuoted(output.string());
    for (const std::string& argument : arguments)
        command += " " + shellQuoted(argument);
    // What the output was made from: this command and the script itself.
    const std::string recipe = command + "\n" + readText(source);
    const fs::path recipeFile = work / (name + ".recipe");
    // The lock spans the check, the removal, the run and the recipe write, so a second process
    // asking for the same name waits and then finds the matching recipe.
    const FileLock lock(work / (name + ".lock"));
    if (readText(recipeFile) == recipe && fs::exists(output, ignored))
        return {};
    // The old output and recipe go first, so a run that fails leaves no recipe and the next call
    // tries again.
    fs::remove_all(output, ignored);
    fs::remove(recipeFile, ignored);
    const fs::path log = work / (name + ".log");
    // The environment text is a shell assignment prefix such as STREAM_FIXTURE='…' followed by a
    // space, so it applies only to this command; stdout and stderr go to the log that the failure
    // message quotes.
    if (std::system((environment + command + " >" + shellQuoted(log.string()) + " 2>&1").c_str()) != 0)
        return std::string(script) + " failed: " + readText(log);
    // The recipe is written only after success; it is what marks the output as reusable.
    std::ofstream(recipeFile, std::ios::binary) << recipe;
    return {};
}

} // namespace

MarkedStream MakeMarkedStream(const std::string& name, const std::vector<std::string>& segments,
                              const std::string& audio) {
    MarkedStream stream;
    // All three tools must be on PATH; if one is missing, the result says so and nothing is built.
    if (std::system("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null && "
                    "command -v x264 >/dev/null") != 0) {
        stream.toolsMissing = true;
        stream.problem = "ffmpeg, ffprobe or x264 is not installed";
        return stream;
    }
    const fs::path folder = fs::path(VELOQ_RECORD_SYNC_WORK_DIR) / name;
    stream.folder = folder.string();
    stream.problem = makeOnce(
        name, "make-marked-stream.sh",
        audio.empty() ? std::vector<std::string>{} : std::vector<std::string>{"--audio", audio}, folder,
        segments, "STREAM_FIXTURE=" + shellQuoted(std::string(VELOQ_TOOLS_DIR) + "/stream-fixture") + " ");
    stream.made = stream.problem.empty();
    return stream;
}

MarkedFile MakeMarkedMp4(const std::string& name, const std::string& size, int pictures,
                         const std::string& profile, const std::string& x264Params) {
    MarkedFile file;
    // It checks that ffmpeg lists the libx264 encoder, not just that ffmpeg exists.
    if (std::system("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libx264") != 0) {
        file.toolsMissing = true;
        file.problem = "ffmpeg with libx264 is not installed";
        return file;
    }
    const fs::path path = fs::path(VELOQ_RECORD_SYNC_WORK_DIR) / (name + ".mp4");
    file.path = path.string();
    // The arguments are positional: size, picture count, profile, x264 parameters. An empty
    // parameter string is still passed as an empty argument, so the positions stay fixed.
    file.problem = makeOnce(name, "make-marked-mp4.sh", {}, path,
                            {size, std::to_string(pictures), profile, x264Params}, "");
    file.made = file.problem.empty();
    return file;
}

} // namespace recordsync
