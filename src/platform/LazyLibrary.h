#pragma once
#include <QByteArray>
#include <QString>

#include <mutex>
#include <type_traits>

// A shared library opened at its first use rather than at program start, for
// the parts of the program that the first window does not need.
class CLazyLibrary {
public:
    explicit CLazyLibrary(const QByteArray& fileName) : m_fileName(fileName) {}
    CLazyLibrary(const CLazyLibrary&) = delete;
    CLazyLibrary& operator=(const CLazyLibrary&) = delete;

    // The address of the symbol, opening the library first; null when the
    // library or the symbol is missing (ErrorText says why). Any thread.
    void* Symbol(const char* name);
    bool IsOpen() const;
    QString ErrorText() const;

private:
    void Open();

    const QByteArray m_fileName;
    mutable std::mutex m_lock;
    bool m_tried = false;
    void* m_handle = nullptr;
    QString m_errorText;
};

// What a forwarder returns when its library or function is missing: a null
// pointer, zero or false.
template <typename R>
R LazyNoResult() {
    if constexpr (std::is_void_v<R>)
        return;
    else
        return R{};
}

// Defines the function `name` of a library opened at its first use: looked up
// once with lookup<F>(name), called with the same arguments; failure<R>() when
// it cannot be found. The parameters must be those of the library's header.
#define QUILLO_LAZY_FORWARD(lookup, failure, R, name, params, args)                                                    \
    R name params {                                                                                                    \
        static const auto f = lookup<decltype(&::name)>(#name);                                                        \
        if (!f)                                                                                                        \
            return failure<R>();                                                                                       \
        return f args;                                                                                                 \
    }
