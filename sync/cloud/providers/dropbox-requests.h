// The signed requests of the Dropbox API (version 0): the login for a token, the calls on the
// API host (metadata) and the content host (download), and the upload, whose signature covers
// the form parameter "file" before its body becomes multipart.
#pragma once

#include <string>
#include <string_view>

#include "sync/net/http-fetcher.h"
#include "sync/net/oauth1-signer.h"

/// Settings: the API and content hosts' base URLs ("https://host"), and the application's
/// consumer key and secret. None has a default: a provider without them fails its login with
/// the authentication code and logs the setting's name.
inline constexpr char kCSDropboxAPIURL[] = "kCSDropboxAPIURL";
inline constexpr char kCSDropboxContentURL[] = "kCSDropboxContentURL";
inline constexpr char kCSDropboxConsumerKey[] = "kCSDropboxConsumerKey";
inline constexpr char kCSDropboxConsumerSecret[] = "kCSDropboxConsumerSecret";

/// The multipart boundary of uploads.
inline constexpr char kDropboxBoundary[] = "0xKhTmLbOuNdArY";

/// What every request is signed with; the token empty until the login.
struct DropboxSigning {
    OAuth1Credentials credentials;
    std::string nonce;
    std::string timestamp;
    std::string version; ///< the program's version, for the User-Agent
};

/// GET `<api>/0/token?email=...&password=...`, signed with the consumer only.
HttpRequest DropboxLoginRequest(std::string_view apiUrl, std::string_view user,
                                std::string_view password, const DropboxSigning& signing);
/// A signed GET of `url`.
HttpRequest DropboxRequest(std::string_view url, const DropboxSigning& signing);
/// `<api>/0/metadata/dropbox<path>` (with "?list=true" for a listing).
std::string DropboxMetadataUrl(std::string_view apiUrl, std::string_view path, bool list);
/// `<content>/0/files/dropbox<path>`.
std::string DropboxFilesUrl(std::string_view contentUrl, std::string_view path);
/// The upload of `bytes` as `targetPath`'s last component into its parent folder: signed as a
/// form POST of "file=<name>", sent as multipart with `fileName` (the cached copy's name) in
/// its Content-Disposition.
HttpRequest DropboxUploadRequest(std::string_view contentUrl, std::string_view targetPath,
                                 std::string_view fileName, std::string bytes,
                                 const DropboxSigning& signing);
/// The same upload with the file's bytes read from `filePath` as they are sent; `createOnly`
/// asks the service not to overwrite a file already at the path ("overwrite=false").
HttpRequest DropboxUploadFileRequest(std::string_view contentUrl, std::string_view targetPath,
                                     std::string_view fileName, const std::string& filePath,
                                     const DropboxSigning& signing, bool createOnly);
/// A file name as it goes between the quotation marks of a Content-Disposition: `"`, CR and LF
/// as %22, %0D and %0A (they would end the value or the header).
std::string MultipartFileName(std::string_view name);
