/*
 * Checks that a shared library is opened on the first request for a symbol, and that libcurl calls
 * go through such a loader. The first test asks an absent and a present library for symbols. The
 * second looks at the process's memory map before and after the first real libcurl call, then
 * fetches a local file, so it needs no network. It depends on nothing else in the process having
 * loaded libcurl earlier.
 */
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <curl/curl.h>

#include "platform/CurlLibrary.h"
#include "platform/LazyLibrary.h"

namespace {

// Linux lists the path of each mapped file here, so a part of the library name is enough. A file
// that can't be opened also gives false.
bool Mapped(const char* name) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

TEST(LazyLibrary, MissingLibraryOrSymbolGivesNullAndAReason) {
    CLazyLibrary missing("libquillo-no-such-library.so.9");
    EXPECT_EQ(missing.Symbol("anything"), nullptr);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_TRUE(missing.ErrorText().contains("libquillo-no-such-library.so.9")) << missing.ErrorText().toStdString();

    CLazyLibrary zlib("libz.so.1");
    EXPECT_NE(zlib.Symbol("zlibVersion"), nullptr);
    EXPECT_TRUE(zlib.IsOpen());
    EXPECT_EQ(zlib.Symbol("no_such_function_in_zlib"), nullptr);
    EXPECT_FALSE(zlib.ErrorText().isEmpty());
}

// libcurl may deliver a body in several pieces, hence the append. Returning anything other than
// the full byte count would make it abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<QByteArray*>(out)->append(data, qsizetype(size * count));
    return size * count;
}

// libcurl comes in with the first call, and every kind of option argument
// (long, pointer, function pointer, curl_off_t) and of information reaches it.
TEST(CurlLibrary, OpensAtTheFirstCallAndForwardsEveryArgumentKind) {
    ASSERT_FALSE(Mapped("libcurl")) << "libcurl was loaded before its first use";
    // The program's global initialisation waits for the first transfer.
    EXPECT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    EXPECT_FALSE(Mapped("libcurl"));
    EXPECT_TRUE(QByteArray(curl_version()).startsWith("libcurl/"));
    EXPECT_TRUE(CurlLibrary().IsOpen());
    EXPECT_TRUE(Mapped("libcurl"));

    QTemporaryDir dir;
    const QString path = dir.filePath("body.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray content(100, 'q');
    file.write(content);
    file.close();
    const QByteArray url = "file://" + QFile::encodeName(path);

    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    QByteArray received;
    auto fetch = [&] {
        received.clear();
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
        return curl_easy_perform(curl);
    };
    ASSERT_EQ(fetch(), CURLE_OK);
    EXPECT_EQ(received, content);
    curl_off_t size = 0;
    ASSERT_EQ(curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &size), CURLE_OK);
    EXPECT_EQ(size, 100);

    // The option call is variadic, so the argument must already have the exact type. Resuming at
    // 90 of 100 bytes leaves the last 10.
    curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, curl_off_t(90));
    ASSERT_EQ(fetch(), CURLE_OK);
    EXPECT_EQ(received, content.right(10));
    // Clears the resume offset, which would otherwise stay on the handle; fetch sets the URL and
    // callback again.
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    EXPECT_EQ(fetch(), CURLE_OK);
    EXPECT_TRUE(received.isEmpty());
    curl_easy_cleanup(curl);
    EXPECT_STREQ(curl_easy_strerror(CURLE_OK), "No error");
}

} // namespace
