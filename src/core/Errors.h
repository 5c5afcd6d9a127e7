#pragma once

#include <stdexcept>
#include <string>

namespace zef {

// Everything the engine refuses or fails at reaches the caller as one of these. The message is a
// complete Russian sentence that names the file and what went wrong, ready for the error box.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file system refused an operation (open, read, write, rename ...).
class FileError : public Error {
public:
    using Error::Error;
};

// The reader of the pipe or socket an output goes to has gone: nothing more can reach it.
class BrokenPipe : public FileError {
public:
    using FileError::FileError;
};

// The input is not what it claims to be: a damaged stego header, a size that cannot be carried,
// a password that cannot be recorded. Nothing has been written when this is thrown.
class Refusal : public Error {
public:
    using Error::Error;
};

// The user stopped the run. It unwinds the run as a failure does, so that nothing is left behind:
// no output, no temporary, and no input deleted.
class Cancelled : public Error {
public:
    Cancelled() : Error("Операция отменена.") {}
};

}  // namespace zef
