/*
 * Turns what the libraries report into the command line's sentences in the user's language.
 * errorWords sorts an exception by its dynamic type. fileWords joins a subject (a file name or a
 * standard stream) with a reason chosen from the error number and the step that failed. words
 * fills a Message's template, recursively through its items. calcProblemWords maps the window's
 * text for a failed calculation back to these same wordings. Every template goes through _()
 * before fillFacts puts the facts into its numbered places.
 */
#include "cli/wording.h"

#include <cerrno>
#include <cstring>  // strerrorname_np, strerrordesc_np

#include "cli/language.h"
#include "fileio/file_error.h"

namespace valdenta::cli {

namespace {

/// Why step `step` failed; `writing`: a missing file is a missing folder.
std::string reasonWords(FileStep step, int err, bool writing) {
    // The folder is there: the file system makes no files of its own.
    if (step == FileStep::CreateInFolder && err == ENOENT) {
        return _("the file system cannot hold new files");
    }
    switch (err) {
        case ENOENT: return writing ? _("the folder to save in is not found") : _("file not found");
        case EACCES:
        case EPERM: return _("access is not permitted");
        case EISDIR: return _("it is a folder, not a file");
        case ENOTDIR: return _("something in the path is not a folder");
        case ENOSPC: return _("the disk is full");
        case EFBIG: return _("the file size limit is exceeded");
        case EROFS: return _("the file system is read-only");
        case EDQUOT: return _("the disk quota is exceeded");
        case ENAMETOOLONG: return _("the file name is too long");
        case ELOOP: return _("too many levels of symbolic links");
        case EBADF: return _("it is closed");
        case EIO: return _("an input/output error occurred");
        case EPIPE: return _("nobody reads it");
        default: break;
    }
    // The C library's name and English description, as the window shows them.
    const char* name = ::strerrorname_np(err);
    // These functions return null for an error number they do not know. The fallbacks then give,
    // for example, "errno 1234" and "unknown".
    const char* description = ::strerrordesc_np(err);
    return fillFacts(
        _("unexpected error ({0}: {1})"),
        {name ? name : "errno " + std::to_string(err), description ? description : "unknown"});
}

/// "file 'name'", or the standard stream that "-" stands for.
std::string subjectWords(const FileError& e) {
    // Which stream "-" means depends on whether the failed operation was writing.
    if (e.path() == kStandardStreamName) {
        return e.writing() ? _("standard output") : _("standard input");
    }
    return fillFacts(_("file \"{0}\""), {displayName(e.path())});
}

std::string fileWords(const FileError& e) {
    const std::string subject = subjectWords(e);
    const std::string reason = reasonWords(e.step(), e.error(), e.writing());
    // The reason is used only by the open, read, write and create-in-folder steps. CreateInFolder
    // names the folder from path() instead of the subject, and the two line steps take their
    // number from line().
    switch (e.step()) {
        case FileStep::Open: return fillFacts(_("cannot open {0}: {1}"), {subject, reason});
        case FileStep::Read: return fillFacts(_("cannot read {0}: {1}"), {subject, reason});
        case FileStep::Write: return fillFacts(_("cannot write {0}: {1}"), {subject, reason});
        case FileStep::NotRegular:
            return fillFacts(
                _("cannot open {0}: not a regular file (a device, a pipe or the like)"), {subject});
        case FileStep::NoName: return _("the file name is empty");
        case FileStep::CreateInFolder:
            return fillFacts(_("cannot create a new file in the folder \"{0}\": {1}"),
                             {displayName(e.path()), reason});
        case FileStep::TooFewLines:
            return fillFacts(_("{0} is not a result file: it has fewer than {1} lines"),
                             {subject, std::to_string(e.line())});
        case FileStep::NoCommaInLine:
            return fillFacts(_("{0} is not a result file: line {1} has no comma"),
                             {subject, std::to_string(e.line())});
    }
    // Reached only when `step` holds a value outside the listed enumerators; the subject alone is
    // then returned.
    return subject;
}

std::string fpFaultWords(FpFault fault) {
    switch (fault) {
        case FpFault::DivideByZero: return _("floating-point error: division by zero");
        case FpFault::Overflow: return _("floating-point error: overflow");
        // Invalid, and any value not listed, falls through to the general wording below.
        case FpFault::Invalid: break;
    }
    return _("invalid floating-point operation");
}

}  // namespace

std::string words(const Message& message) {
    // Without items, the text is filled straight from its facts. With items, the words of each
    // item are joined with the translated ", " and appended as one more fact. For example, facts
    // {"a"} with items X and Y fill {0} with "a" and {1} with "X, Y".
    if (message.items.empty()) return fillFacts(_(message.text), message.facts);
    std::vector<std::string> facts = message.facts;
    facts.emplace_back();
    for (const Message& item : message.items) {
        facts.back() += facts.back().empty() ? "" : _(", ");
        facts.back() += words(item);
    }
    return fillFacts(_(message.text), facts);
}

std::string rangeWords(InputCheck check) {
    return check == InputCheck::Any ? _("any number") : std::string(rangeText(check));
}

std::string verdictWords(const InputField& field, std::string_view text, InputVerdict verdict) {
    return fillFacts(verdict == InputVerdict::NotANumber
                         ? _("\"{0}\" is not a number (accepted: {1})")
                         : _("\"{0}\" is refused (accepted: {1})"),
                     {std::string(text), rangeWords(field.check)});
}

// The dynamic types are tried one by one. Anything that matches none of them returns what()
// unchanged and untranslated.
std::string errorWords(const std::exception& error) {
    if (const auto* file = dynamic_cast<const FileError*>(&error)) return fileWords(*file);
    if (const auto* fp = dynamic_cast<const FloatingPointError*>(&error)) {
        return fpFaultWords(fp->fault());
    }
    if (const auto* search = dynamic_cast<const NonConvergenceError*>(&error)) {
        return fillFacts(_("the surface temperature did not converge (the heat balance does not "
                           "close in {0} passes)"),
                         {std::to_string(search->passes())});
    }
    if (const auto* reported = dynamic_cast<const MessageError*>(&error)) {
        return words(reported->message());
    }
    return error.what();
}

// Each floating-point text must match the window's message plus its final period exactly. A
// non-convergence is recognised when sscanf reads the pass count after the window's fixed opening,
// and it is rebuilt through NonConvergenceError so the count carries over. Any other text is
// returned as it is.
std::string calcProblemWords(std::string_view windowText) {
    for (const FpFault fault : {FpFault::DivideByZero, FpFault::Overflow, FpFault::Invalid}) {
        if (windowText == std::string(fpFaultMessage(fault)) + ".") {
            return fpFaultWords(fault) + _(".");
        }
    }
    long passes = 0;
    if (std::sscanf(std::string(windowText).c_str(), "地表面温度が収束しませんでした（%ld",
                    &passes) == 1) {
        return errorWords(NonConvergenceError(passes)) + _(".");
    }
    return std::string(windowText);
}

}  // namespace valdenta::cli
