#pragma once
#include <QString>

#include <mutex>

// A shared library opened at its first use rather than at program start, for
// the parts of the program that the first window does not need.
class CLazyLibrary {
public:
    explicit CLazyLibrary(const char* fileName) : m_fileName(fileName) {}
    CLazyLibrary(const CLazyLibrary&) = delete;
    CLazyLibrary& operator=(const CLazyLibrary&) = delete;

    // The address of the symbol, opening the library first; null when the
    // library or the symbol is missing (ErrorText says why). Any thread.
    void* Symbol(const char* name);
    bool IsOpen() const;
    QString ErrorText() const;

private:
    void Open();

    const char* m_fileName;
    mutable std::mutex m_lock;
    bool m_tried = false;
    void* m_handle = nullptr;
    QString m_errorText;
};
