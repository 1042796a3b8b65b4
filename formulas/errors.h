#pragma once
// Errors that end the running command.  The window shows what() in its error
// display (caption "Vorn", the message followed by a full stop); the command
// line prints it to standard error.  Messages are UTF-8.

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// Marks an English text that a front end translates: the libraries do not
/// translate, the command line looks the text up in its catalogue.
#define N_(text) text

namespace valdenta {

/// A message as data: its English text, in which {0}, {1}, ... stand for the
/// facts (a line, a value, a name), and the facts.  Each front end words it in
/// its own language by translating `text` and filling in the same facts.
/// `items`, when there are any, are worded each, joined by ", " and stand
/// after the facts ({N} with N the number of facts).
struct Message {
    Message() = default;
    Message(const char* text_, std::vector<std::string> facts_ = {},
            std::vector<Message> items_ = {})
        : text(text_), facts(std::move(facts_)), items(std::move(items_)) {}

    const char* text = "";
    std::vector<std::string> facts;
    std::vector<Message> items;

    /// The English wording.
    std::string english() const;
};

/// `text` with each {N} replaced by facts[N]; other braces are kept.
std::string fillFacts(std::string_view text, const std::vector<std::string>& facts);

/// Base of every error that ends a command and reaches the error display.
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// An error that a library reports as data: what() is its English wording.
class MessageError : public CommandError {
public:
    explicit MessageError(Message message)
        : CommandError(message.english()), message_(std::move(message)) {}
    const Message& message() const noexcept { return message_; }

private:
    Message message_;
};

/// The three IEEE faults that count as errors; underflow and inexact are silent.
enum class FpFault { DivideByZero, Overflow, Invalid };

/// A division by zero, an overflow or an invalid operation in a computed step.
class FloatingPointError : public CommandError {
public:
    explicit FloatingPointError(FpFault fault);
    FpFault fault() const noexcept { return fault_; }

private:
    FpFault fault_;
};

/// The message the error display shows for each fault (without the full stop).
const char* fpFaultMessage(FpFault fault) noexcept;

/// The surface temperature search ran out of passes without closing the balance.
class NonConvergenceError : public CommandError {
public:
    explicit NonConvergenceError(long passes);
    long passes() const noexcept { return passes_; }

private:
    long passes_;
};

}  // namespace valdenta
