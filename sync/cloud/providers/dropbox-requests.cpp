/*
 * Builds complete, signed HTTP requests and sends nothing itself. A request's method and URL are
 * settled first, then Sign computes the OAuth header from them, so a later change to either would
 * no longer match the signature. Downloads and metadata calls sign an empty form body. Uploads
 * share DropboxUploadFrame, which signs a one-field form and then lays out multipart text around
 * the place of the file's bytes; the two public upload functions differ in whether those bytes are
 * put into the body or named as a file to stream.
 */
#include "sync/cloud/providers/dropbox-requests.h"

#include <QUrl>

#include "sync/cloud/providers/dropbox-replies.h"

namespace {

/// The URL as it goes on the wire: the fetcher's URL type decodes escaped unreserved characters
/// ("%7E" is sent as "~"), and the server signs what it receives.
std::string WireUrl(const std::string& url) {
    // A URL that strict parsing rejects is signed exactly as given.
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid())
        return url;
    return parsed.toEncoded().toStdString();
}

// Needs the final method and URL in the request. The normalised URL goes into the signature input
// only; request->url keeps its spelling. The headers are appended, so ones added before or after
// the call stay.
void Sign(HttpRequest* request, std::string_view formBody, const DropboxSigning& signing) {
    OAuth1Request r;
    r.method = request->method;
    r.url = WireUrl(request->url);
    r.formBody = formBody;
    r.nonce = signing.nonce;
    r.timestamp = signing.timestamp;
    request->headers.emplace_back("Authorization", OAuthAuthorizationHeader(signing.credentials, r));
    request->headers.emplace_back("User-Agent", "Brommel Ostrane iPhone (" + signing.version + ")");
}

std::string_view WithoutTrailingSlash(std::string_view url) {
    while (!url.empty() && url.back() == '/')
        url.remove_suffix(1);
    return url;
}

} // namespace

HttpRequest DropboxLoginRequest(std::string_view apiUrl, std::string_view user,
                                std::string_view password, const DropboxSigning& signing) {
    // The signing data is copied so that the token can be blanked for this request while the
    // caller's credentials stay intact.
    DropboxSigning consumerOnly = signing;
    consumerOnly.credentials.tokenKey.clear();
    consumerOnly.credentials.tokenSecret.clear();
    HttpRequest request;
    request.url = std::string(WithoutTrailingSlash(apiUrl)) + "/0/token?email=" +
                  OAuthPercentEncode(user) + "&password=" + OAuthPercentEncode(password);
    Sign(&request, "", consumerOnly);
    return request;
}

HttpRequest DropboxRequest(std::string_view url, const DropboxSigning& signing) {
    HttpRequest request;
    request.url = url;
    Sign(&request, "", signing);
    return request;
}

// Nothing is put between "dropbox" and the path, so a non-empty path has to bring its own leading
// slash: "/a b" ends the URL with "dropbox/a%20b", and an empty path names the root.
std::string DropboxMetadataUrl(std::string_view apiUrl, std::string_view path, bool list) {
    return std::string(WithoutTrailingSlash(apiUrl)) + "/0/metadata/dropbox" +
           DropboxEncodePath(path) + (list ? "?list=true" : "");
}

std::string DropboxFilesUrl(std::string_view contentUrl, std::string_view path) {
    return std::string(WithoutTrailingSlash(contentUrl)) + "/0/files/dropbox" +
           DropboxEncodePath(path);
}

std::string MultipartFileName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        // A percent sign passes unchanged, so a name that already contains "%22" looks the same as
        // one whose quote was escaped here.
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

namespace {

/// The upload request with its multipart head in `body` and its closing line in `bodyTail`;
/// the file's bytes go between them.
HttpRequest DropboxUploadFrame(std::string_view contentUrl, std::string_view targetPath,
                               std::string_view fileName, const DropboxSigning& signing,
                               bool createOnly = false) {
    // "/Docs/a.txt" splits into the folder "/Docs" and the name "a.txt". Both "/a.txt" and "a.txt"
    // give an empty folder, so the upload goes to the root URL.
    const size_t slash = targetPath.rfind('/');
    const std::string_view parent =
        slash == std::string_view::npos ? std::string_view() : targetPath.substr(0, slash);
    const std::string_view last =
        slash == std::string_view::npos ? targetPath : targetPath.substr(slash + 1);
    HttpRequest request;
    request.method = "POST";
    request.url = DropboxFilesUrl(contentUrl, parent);
    // The service's own "do not overwrite" mode: a file already at the path is kept.
    if (createOnly)
        request.url += "?overwrite=false";
    // Signed as the form it would be, so that the signature covers the file parameter.
    Sign(&request, "file=" + OAuthPercentEncode(last), signing);
    request.headers.emplace_back("Content-Type",
                                 std::string("multipart/form-data; boundary=") + kDropboxBoundary);
    request.body = "--";
    request.body += kDropboxBoundary;
    request.body += "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"";
    request.body += MultipartFileName(fileName);
    request.body += "\"\r\n\r\n";
    // The line break before the dashes belongs to the boundary, not to the file, so the content
    // arrives without an added newline.
    request.bodyTail = "\r\n--";
    request.bodyTail += kDropboxBoundary;
    request.bodyTail += "--\r\n";
    return request;
}

} // namespace

HttpRequest DropboxUploadRequest(std::string_view contentUrl, std::string_view targetPath,
                                 std::string_view fileName, std::string bytes,
                                 const DropboxSigning& signing) {
    HttpRequest request = DropboxUploadFrame(contentUrl, targetPath, fileName, signing);
    request.body.reserve(request.body.size() + bytes.size() + request.bodyTail.size());
    request.body += bytes;
    request.body += request.bodyTail;
    // The tail now stands in the body; left here as well, the closing line would be in the request
    // twice.
    request.bodyTail.clear();
    return request;
}

HttpRequest DropboxUploadFileRequest(std::string_view contentUrl, std::string_view targetPath,
                                     std::string_view fileName, const std::string& filePath,
                                     const DropboxSigning& signing, bool createOnly) {
    HttpRequest request = DropboxUploadFrame(contentUrl, targetPath, fileName, signing, createOnly);
    // The head stays in body and the closing line in bodyTail, with the file between them, so the
    // content is not loaded here.
    request.bodyFile = filePath;
    return request;
}
