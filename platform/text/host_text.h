#pragma once

// A link's host, from the page's bytes to the name that is resolved, in one
// place: the walk, the scan that measures ahead of it, a list of hosts, the
// download stage and every resolver read a host by these rules, so that no
// two of them can take a different host from the same text.
//
//   page bytes --hostLength--> host text (Text1, the history, the duplicate
//   check) --hostToResolve--> the host that is looked up and measured
//   page bytes --linkLength--> the link a download fetches
//   a list's word --linkOfListWord--> the link its host text is taken from

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fathomer {

// The prefixes Ping all links walks a page for, one walk after another.
inline constexpr std::array<std::string_view, 3> kLinkPrefixes{"http://", "ftp://", "https://"};

// No name is longer than 253 characters. A longer host is taken by its first
// 256 (room for a blank in front, which is trimmed), which the resolver
// refuses as it would the whole: a page of megabytes without a delimiter is
// never copied into Host Name.
inline constexpr long kLongestHostTaken = 256;

// Length of the host text at the start of `rest` (just past a link's
// scheme): its first byte whatever it is, then everything up to the next
// "/", ">", "<" or blank, or the end, and no more than kLongestHostTaken
// bytes. Quotes, line breaks, "?" and "#" stay in the text.
size_t hostLength(std::string_view rest);

// The host text of page bytes as Host Name shows it and the history keeps
// it: one character a byte.
QString hostTextOf(std::string_view bytes);

// No link longer than this is taken whole: longer ones are cut here, and
// the server says what it makes of them.
inline constexpr long kLongestLinkTaken = 2048;

// Length of the link at the start of `text` (its scheme included): up to the
// first blank, quote, angle bracket or control byte, and no more than
// kLongestLinkTaken bytes.
size_t linkLength(std::string_view text);

// The link a list's word stands for, without its scheme: the word (a host,
// or a link such as "https://mirror/pub"), up to any later link in it, so
// that a line names one host at most whatever its path holds. Its host text
// is read by hostLength, as a page's link's is.
std::string_view linkOfListWord(std::string_view word);

// The host a host text names, for resolving it (the text itself is kept as
// it stands everywhere else):
// - it ends before its first double or single quote (a quote is never part
//   of a host: `href="http://host"` takes the quote into the text);
// - it ends before the first "/", "?" or "#", where libcurl ends a URL's
//   host, so a download reads the host that was pinged (slashes in front,
//   as in "http:///x", are dropped, as libcurl drops them);
// - a "user@" or "user:password@" in front is dropped (a user name may hold
//   a colon, never an unescaped "@": the host is after the last one);
// - an IPv6 address in brackets loses them and anything after them; a text
//   with one colon outside brackets loses its ":port"; one with more is an
//   IPv6 address written bare and keeps them;
// - a text whose characters are the bytes of valid UTF-8 (as the walk takes
//   a page's bytes) becomes the characters they encode: "mÃ¼nchen" is
//   "münchen".
// Empty when the text names no host (":8080", "user@", "\"").
QString hostToResolve(const QString& text);

// The port a host text writes after its host ("mirror:8080", "[::1]:8443",
// "user@mirror:21", "mirror:8080\""), read where hostToResolve reads the
// host; 0 when it writes none, or none from 1 to 65535.
uint16_t portWithin(const QString& text);

// `host` as a URL writes it: an IPv6 address in brackets.
QString urlHost(const QString& host);

} // namespace fathomer
