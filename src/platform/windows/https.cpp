// HTTPS over WinHTTP.
#include "platform/https.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/windows/wide_text.h"

namespace trovix {
namespace {

// Fetches one https request through WinHTTP with blocking calls, and hands the body to the
// caller's callbacks piece by piece. perform_https calls perform, which opens a session and runs
// exchange once per address until an answer is final; receive then reads the body from the request
// handle that exchange left behind. If the request names a CA file, check_against_ca judges the
// server's certificate after the connection is made and before the request body goes out. A
// Received record, owned by perform_https and filled by receive, tells how far the body got and
// who ended it. The closer types release WinHTTP and certificate handles on every return path.
struct InternetCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

// Flag 0 lets contexts still in use outlive the close. In check_against_ca the chain is declared
// after the store, so it is freed first.
struct StoreCloser {
  void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
struct CertificateFree {
  void operator()(PCCERT_CONTEXT certificate) const { CertFreeCertificateContext(certificate); }
};
struct ChainFree {
  void operator()(PCCERT_CHAIN_CONTEXT chain) const { CertFreeCertificateChain(chain); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFree>;

// Call this directly after the failing call, because any later Windows call may replace the
// thread's last error. Handles owned by the caller's locals close after the message has been
// built.
Error last_error(std::string_view what) {
  return make_error(std::string(what) + ": " + windows_error_text(GetLastError()));
}

struct Address {
  std::wstring host;
  INTERNET_PORT port = INTERNET_DEFAULT_HTTPS_PORT;
  std::wstring path;  // with the query
};

Result<Address> crack(const std::string& url) {
  // The search may match only at position 0, so this is a prefix test, and it is case-sensitive.
  // Since exchange cracks each address it is given, a redirect to plain http ends here as an error
  // too.
  if (url.rfind("https://", 0) != 0) return make_error("only https addresses are fetched: " + url);
  const std::wstring wide = to_wide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
    return last_error("not an address: " + url);
  }
  Address address{std::wstring(parts.lpszHostName, parts.dwHostNameLength), parts.nPort,
                  std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                      std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength)};
  if (address.path.empty()) address.path = L"/";
  return address;
}

// A PEM file's first certificate.
Certificate read_pem_certificate(const std::filesystem::path& file) {
  // A file that cannot be opened leaves the text empty; the decoding below then fails, and the
  // caller gets null as it does for a malformed file.
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string pem = text.str();
  DWORD size = 0;
  // With no output buffer this call just reports the decoded size; the second call fills a buffer
  // of that size.
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                            &size, nullptr, nullptr)) {
    return nullptr;
  }
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                            &size, nullptr, nullptr)) {
    return nullptr;
  }
  // The context keeps its own copy of the bytes, so `der` may go. A failure here gives null as
  // well.
  return Certificate(CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size));
}

// "127.0.0.1" as its four bytes; none for a name.
std::optional<std::array<BYTE, 4>> ipv4_of(const std::wstring& host) {
  std::array<BYTE, 4> bytes{};
  std::size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    // Every part but the first must be preceded by a dot, which the test itself steps over.
    if (part > 0 && (at >= host.size() || host[at++] != L'.')) return std::nullopt;
    int value = 0, digits = 0;
    // Three digits at most keep the value at 999 or less. In "1234.0.0.1" the first part reads as
    // 123, and the 4 then stands where a dot is required, so the host counts as a name.
    for (; at < host.size() && host[at] >= L'0' && host[at] <= L'9' && digits < 3; ++at, ++digits) {
      value = value * 10 + (host[at] - L'0');
    }
    if (digits == 0 || value > 255) return std::nullopt;
    bytes[part] = static_cast<BYTE>(value);
  }
  // Text left over after the fourth part, as in "1.2.3.4.example", makes it a name.
  if (at != host.size()) return std::nullopt;
  return bytes;
}

// The certificate lists this address among its subject's alternative names.
bool names_address(PCCERT_CONTEXT certificate, const std::array<BYTE, 4>& address) {
  const CERT_EXTENSION* extension = CertFindExtension(szOID_SUBJECT_ALT_NAME2, certificate->pCertInfo->cExtension,
                                                      certificate->pCertInfo->rgExtension);
  if (!extension) return false;
  CERT_ALT_NAME_INFO* names = nullptr;
  DWORD size = 0;
  // The decoder allocates `names` as one block, which LocalFree must release. That is why the loop
  // below stops through `found` and does not return from inside.
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData, extension->Value.cbData,
                           CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size)) {
    return false;
  }
  bool found = false;
  for (DWORD i = 0; i < names->cAltEntry && !found; ++i) {
    const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
    // An address entry holds raw bytes, 4 for IPv4 and 16 for IPv6, so the size is compared before
    // the bytes are.
    found = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == address.size() &&
            std::equal(address.begin(), address.end(), entry.IPAddress.pbData);
  }
  LocalFree(names);
  return found;
}

// The server's certificate chains to `ca` and names `host`.
Status check_against_ca(HINTERNET request, const std::filesystem::path& ca_file, const std::wstring& host) {
  const Certificate ca = read_pem_certificate(ca_file);
  if (!ca) return make_error("the CA file cannot be read: " + ca_file.string());
  PCCERT_CONTEXT raw_server = nullptr;
  DWORD size = sizeof raw_server;
  // The certificate exists once the request has been sent, so this function must run after
  // WinHttpSendRequest. The context handed back belongs to the caller, hence the owner made from
  // it below.
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &raw_server, &size) || !raw_server) {
    return last_error("the server sent no certificate");
  }
  const Certificate server(raw_server);
  std::unique_ptr<void, StoreCloser> extra(
      CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  // The store offers the CA as a candidate for building the chain; being in it does not make the
  // CA trusted by Windows.
  if (!extra || !CertAddCertificateContextToStore(extra.get(), ca.get(), CERT_STORE_ADD_ALWAYS, nullptr)) {
    return last_error("the CA cannot be used");
  }
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  PCCERT_CHAIN_CONTEXT raw_chain = nullptr;
  if (!CertGetCertificateChain(nullptr, server.get(), nullptr, extra.get(), &para, 0, nullptr, &raw_chain)) {
    return last_error("the server's certificate chain cannot be built");
  }
  const std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree> chain(raw_chain);
  // The server's certificate is element 0 and the top of the chain is the last: with 3 elements
  // the top is at index 2. A self-signed server certificate is both, at index 0.
  const CERT_SIMPLE_CHAIN& simple = *chain->rgpChain[0];
  const PCCERT_CONTEXT root = simple.rgpElement[simple.cElement - 1]->pCertContext;
  if (!CertCompareCertificate(X509_ASN_ENCODING, root->pCertInfo, ca->pCertInfo)) {
    return make_error("the server's certificate is not signed by the trusted CA");
  }
  // Everything else the SSL policy checks (dates, names, usage) still counts.
  std::wstring name = host;
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  // A CA taken from a file need not be among the roots Windows trusts, so the policy must not fail
  // for that reason alone.
  ssl.fdwChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
  // Not every Windows matches an address against the names: that one is matched here.
  const auto address = ipv4_of(host);
  if (address) {
    if (!names_address(server.get(), *address)) return make_error("the server's certificate does not name " + from_wide(host));
    ssl.fdwChecks |= SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
  }
  ssl.pwszServerName = name.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status)) {
    return last_error("the server's certificate cannot be checked");
  }
  // The return value above says whether the check could be carried out; the verdict on the
  // certificate is in dwError.
  if (status.dwError != 0) return make_error("the server's certificate does not verify: " + windows_error_text(status.dwError));
  return {};
}

// Asks twice: first for the size in bytes, then for the text. The first size includes the
// terminator and the second does not, so "512" needs 8 bytes, then reports 6, and the resize
// leaves 3 characters. A header that is absent fails with a different error and gives none.
std::optional<std::wstring> header(HINTERNET request, DWORD which) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  value.resize(size / sizeof(wchar_t));
  return value;
}

std::optional<std::uint64_t> content_length(HINTERNET request) {
  const auto text = header(request, WINHTTP_QUERY_CONTENT_LENGTH);
  if (!text || text->empty()) return std::nullopt;
  // stoull throws on text without a number and on one beyond 64 bits. Both count as an unknown
  // length, so receive then skips its early size test and its completeness test.
  try {
    return std::stoull(*text);
  } catch (...) {
    return std::nullopt;
  }
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A Location value as a whole address: a path alone stays on the same server.
std::string redirect_target(const Address& from, const std::wstring& location) {
  if (!location.empty() && location[0] == L'/') {
    return "https://" + from_wide(from.host) + ":" + std::to_string(from.port) + from_wide(location);
  }
  return from_wide(location);
}

struct Answer {
  long status = 0;
  std::optional<std::string> location;
};

// One request on one session, up to the answer's head; `request_handle` keeps the request for
// reading the body.
Result<Answer> exchange(HINTERNET session, const HttpsRequest& r, const std::string& url, const std::wstring& method,
                        Internet& request_handle) {
  auto address = crack(url);
  if (!address) return make_error(address.error());
  const Internet connection(WinHttpConnect(session, address->host.c_str(), address->port, 0));
  if (!connection) return last_error("cannot reach " + url);
  // Storing the new request closes the one left from the previous redirect.
  request_handle.reset(WinHttpOpenRequest(connection.get(), method.c_str(), address->path.c_str(), nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  HINTERNET request = request_handle.get();
  if (!request) return last_error("cannot request " + url);
  // The wait for the answer's head has a time-out of its own; some systems ignore the session's.
  DWORD wait = static_cast<DWORD>(r.limits.step.count());
  if (!WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait)) {
    return last_error("WinHTTP refused a setting");
  }
  DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
  // With WinHTTP's own redirects off, each hop comes back to perform, so its address goes through
  // crack and its certificate is checked against the host of that hop.
  if (!WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof no_redirects)) {
    return last_error("WinHTTP refused a setting");
  }
  if (!r.ca_file.empty()) {
    // Checked below, before any byte of the body: the chain against the CA, and the name.
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    // This must be set before sending: otherwise a server under a private CA would fail inside
    // WinHttpSendRequest, and check_against_ca would not get its turn.
    if (!WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags)) {
      return last_error("WinHTTP refused a setting");
    }
  }
  std::wstring headers;
  if (!r.body.empty() || !r.content_type.empty()) headers = L"Content-Type: " + to_wide(r.content_type) + L"\r\n";
  // Sends the head alone and announces the body's full size. The body follows through
  // WinHttpWriteData, which leaves room for the certificate check in between.
  if (!WinHttpSendRequest(request, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          static_cast<DWORD>(headers.size()), WINHTTP_NO_REQUEST_DATA, 0,
                          static_cast<DWORD>(r.body.size()), 0)) {
    return last_error("the request to " + url + " failed");
  }
  if (!r.ca_file.empty()) {
    if (auto checked = check_against_ca(request, r.ca_file, address->host); !checked) return make_error(checked.error());
  }
  for (std::size_t done = 0; done < r.body.size();) {
    DWORD written = 0;
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(r.body.size() - done, 1 << 20));
    if (!WinHttpWriteData(request, r.body.data() + done, piece, &written)) return last_error("sending to " + url + " failed");
    done += written;
  }
  if (!WinHttpReceiveResponse(request, nullptr)) return last_error("no answer from " + url);
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return last_error("the answer from " + url + " has no status");
  }
  Answer answer{static_cast<long>(status), std::nullopt};
  if (is_redirect(answer.status)) {
    if (auto location = header(request, WINHTTP_QUERY_LOCATION)) answer.location = redirect_target(*address, *location);
  }
  return answer;
}

std::string too_large(std::uint64_t limit) { return "the answer is larger than " + std::to_string(limit) + " bytes"; }

// Outlives perform so that perform_https can still read it after a failure.
struct Received {
  std::uint64_t bytes = 0;
  bool called_off = false;  // by the caller or a limit, not by WinHTTP
};

Result<long> receive(HINTERNET request, const HttpsRequest& r, const std::string& url, long status, Received& got) {
  auto call_off = [&got](std::string why) {
    got.called_off = true;
    return make_error(std::move(why));
  };
  const auto length = content_length(request);
  const auto& limit = r.limits.body;
  // A declared length above the limit is refused before anything is read. The loop tests again
  // because the length may be unknown.
  if (limit && length && *length > *limit) return call_off(too_large(*limit));
  if (r.head && !r.head(status, length)) return call_off("the transfer was stopped");
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    DWORD read = 0;
    if (!WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
      return last_error("receiving from " + url + " failed");
    }
    if (read == 0) break;
    // With a limit of 100 and 90 bytes received, a piece of 20 ends the transfer: the count stays
    // 90 and the piece is not passed on. Reaching exactly 100 is allowed.
    if (limit && got.bytes + read > *limit) return call_off(too_large(*limit));
    got.bytes += read;
    // The watcher runs before the piece is delivered, so its count already includes bytes that
    // `chunk` has not seen.
    if (r.watch) {
      if (auto why = r.watch(got.bytes)) return call_off(*why);
    }
    if (r.chunk && !r.chunk({buffer.data(), read})) return call_off("the transfer was stopped");
  }
  // WinHTTP ends a body quietly when the server closes early: a short one is a failure.
  if (length && got.bytes != *length) {
    return make_error("the answer from " + url + " broke off after " + std::to_string(got.bytes) + " of " +
                      std::to_string(*length) + " bytes");
  }
  return status;
}

#ifndef WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY
#define WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY 4
#endif

// A session that goes through the user's proxy: the system's automatic choice (its settings,
// auto-detection and configuration script; Windows 8.1 and later), else the proxy named in the
// user's Internet settings, else none.
Internet open_session() {
  // The final 0 makes the session synchronous; exchange and receive depend on each call finishing
  // before it returns. A system that does not know the automatic proxy type fails here and goes on
  // to the next choice.
  if (HINTERNET automatic = WinHttpOpen(L"trovix", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                        WINHTTP_NO_PROXY_BYPASS, 0))
    return Internet(automatic);
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
  Internet session;
  if (WinHttpGetIEProxyConfigForCurrentUser(&user) && user.lpszProxy && *user.lpszProxy) {
    session.reset(WinHttpOpen(L"trovix", WINHTTP_ACCESS_TYPE_NAMED_PROXY, user.lpszProxy,
                              user.lpszProxyBypass ? user.lpszProxyBypass : WINHTTP_NO_PROXY_BYPASS, 0));
  }
  // These strings are the caller's to free, and only after WinHttpOpen has read them. If the query
  // failed they are still null from the initialisation.
  for (LPWSTR text : {user.lpszAutoConfigUrl, user.lpszProxy, user.lpszProxyBypass})
    if (text) GlobalFree(text);
  if (!session)
    session.reset(WinHttpOpen(L"trovix", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0));
  return session;
}

Result<long> perform(const HttpsRequest& r, Received& got) {
  // Declared before `request`, so the session is closed after it.
  const Internet session = open_session();
  if (!session) return last_error("WinHTTP cannot start");
  const int step = static_cast<int>(r.limits.step.count());
  // The same limit applies separately to name lookup, connecting, sending and receiving; it bounds
  // each wait, not the whole transfer.
  if (!WinHttpSetTimeouts(session.get(), step, step, step, step)) return last_error("WinHTTP refused a setting");
  const std::wstring method = to_wide(r.method);
  std::string url = r.url;
  Internet request;
  Answer answer;
  for (int redirects = 0;; ++redirects) {
    auto answered = exchange(session.get(), r, url, method, request);
    if (!answered) return make_error(answered.error());
    answer = *answered;
    // With redirects not followed, or a redirect status without a Location, the redirect itself is
    // the final answer and its body is received.
    if (!r.follow_redirects || !answer.location) break;
    // Five redirects are followed, which makes six requests; if the sixth answer redirects again,
    // the fetch fails.
    if (redirects == 5) return make_error("too many redirects from " + r.url);
    url = *answer.location;
  }
  return receive(request.get(), r, url, answer.status, got);
}

}  // namespace

// Any HTTP status counts as a result, 404 included; an error means that the exchange itself did
// not complete.
Result<long> perform_https(const HttpsRequest& r) {
  Received got;
  auto status = perform(r, got);
  // A stall ends as a wait that timed out: the watcher may know it as too slow.
  if (!status && !got.called_off && r.watch) {
    // The watcher's reason, if it gives one, replaces the WinHTTP error. When receive called the
    // transfer off, its reason stands and the watcher is not asked again.
    if (auto why = r.watch(got.bytes)) return make_error(*why);
  }
  return status;
}

}  // namespace trovix
