#include "Secrets.h"

#include <ctype.h>
#include <string.h>

static const char kMask[] = "****";
enum { kMaskLength = sizeof kMask - 1 };

// ------------------------------------------------------------ where an option's secrets are

static const char* const kSecretNameWords[] = {"pass",       "pwd",    "secret",    "token",
                                               "credential", "apikey", "accesskey", "privatekey"};
static const char* const kSecretKeys[] = {"password=", "pwd=", "secret=", "token="};

static bool IsNameSeparator(char c) { return c == '.' || c == '_' || c == '-'; }

// Whether `word` (lower case) begins at name[at], separators skipped.
static bool WordAt(const char* name, size_t length, size_t at, const char* word) {
    for (size_t i = at; *word != '\0'; ++i) {
        if (i >= length) return false;
        if (IsNameSeparator(name[i])) continue;
        if (tolower(static_cast<unsigned char>(name[i])) != *word) return false;
        ++word;
    }
    return true;
}

static bool IsSecretName(const char* name, size_t length) {
    for (size_t at = 0; at < length; ++at) {
        if (IsNameSeparator(name[at])) continue;
        for (const char* word : kSecretNameWords)
            if (WordAt(name, length, at, word)) return true;
    }
    return false;
}

// -Dname=value with a secret name: the value begins at `at`.
static bool SecretPropertyValueAt(const char* text, size_t at) {
    if (at < 3 || text[at - 1] != '=' || strncmp(text, "-D", 2) != 0) return false;
    const char* equals = strchr(text, '=');
    return equals != nullptr && static_cast<size_t>(equals + 1 - text) == at && IsSecretName(text + 2, at - 3);
}

static bool EndsWithKey(const char* text, size_t at, const char* key) {
    size_t keyLength = strlen(key);
    if (at < keyLength) return false;
    for (size_t i = 0; i < keyLength; ++i)
        if (tolower(static_cast<unsigned char>(text[at - keyLength + i])) != key[i]) return false;
    return true;
}

// password=... and the like: the value runs to the next ";" or "&".
static bool KeyedValueAt(const char* text, size_t length, size_t at, size_t* end) {
    bool keyed = false;
    for (const char* key : kSecretKeys) keyed = keyed || EndsWithKey(text, at, key);
    if (!keyed) return false;
    *end = at;
    while (*end < length && text[*end] != ';' && text[*end] != '&') ++*end;
    return *end > at;
}

static bool IsSchemeCharacter(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '.'; }
static bool EndsAuthority(char c) { return c == '/' || c == '?' || c == '#' || isspace(static_cast<unsigned char>(c)); }

// scheme://user:password@host: the password begins at `at`, right after
// the user's colon, and runs to the last "@" of the host part.
static bool UrlPasswordAt(const char* text, size_t length, size_t at, size_t* end) {
    if (at < 5 || text[at - 1] != ':') return false;
    size_t user = at - 1;
    while (user > 0 && text[user - 1] != '/' && text[user - 1] != '@' && text[user - 1] != ':' &&
           !EndsAuthority(text[user - 1]))
        --user;
    if (user < 4 || strncmp(text + user - 3, "://", 3) != 0 || !IsSchemeCharacter(text[user - 4])) return false;
    size_t atSign = 0;
    for (size_t i = at; i < length && !EndsAuthority(text[i]); ++i)
        if (text[i] == '@') atSign = i;
    if (atSign <= at) return false;
    *end = atSign;
    return true;
}

// The end of the longest secret that begins at `at`.
static bool SecretAt(const char* text, size_t length, size_t at, size_t* end) {
    bool found = false;
    *end = at;
    size_t candidate;
    if (SecretPropertyValueAt(text, at)) {
        *end = length;
        return true;
    }
    if (KeyedValueAt(text, length, at, &candidate) && candidate > *end) {
        *end = candidate;
        found = true;
    }
    if (UrlPasswordAt(text, length, at, &candidate) && candidate > *end) {
        *end = candidate;
        found = true;
    }
    return found;
}

struct Span {
    size_t start;
    size_t end;  // may equal start: a secret property's empty value
};

// The first secret at or after `from`, together with those that begin
// inside it or right at its end.
static bool NextSecret(const char* text, size_t length, size_t from, Span* span) {
    for (size_t at = from; at <= length; ++at) {
        if (!SecretAt(text, length, at, &span->end)) continue;
        span->start = at;
        size_t end;
        for (size_t inside = at + 1; inside <= span->end && inside < length; ++inside)
            if (SecretAt(text, length, inside, &end) && end > span->end) span->end = end;
        return true;
    }
    return false;
}

static size_t AfterSpan(const Span& span) { return span.end > span.start ? span.end : span.start + 1; }

// ------------------------------------------------------------ showing an option

static void Put(const char* bytes, size_t count, char* shown, size_t capacity, size_t* length) {
    if (*length + 1 < capacity) {
        size_t room = capacity - 1 - *length;
        memcpy(shown + *length, bytes, count < room ? count : room);
    }
    *length += count;
}

size_t ShowOption(const char* option, char* shown, size_t capacity) {
    size_t optionLength = strlen(option);
    size_t length = 0;
    size_t from = 0;  // the first byte not yet shown
    Span span;
    for (size_t look = 0; look <= optionLength && NextSecret(option, optionLength, look, &span);
         look = AfterSpan(span)) {
        Put(option + from, span.start - from, shown, capacity, &length);
        Put(kMask, kMaskLength, shown, capacity, &length);
        from = span.end;
    }
    Put(option + from, optionLength - from, shown, capacity, &length);
    shown[length < capacity ? length : capacity - 1] = '\0';
    return length;
}

// ------------------------------------------------------------ the start's secrets

// Converted once from the ANSI code page, in which the options are and in
// which the VM's printout and Java's texts of them arrive. Longest first,
// so that a secret that holds another is masked whole.
enum { kMostSecrets = 128, kSecretPoolUnits = 32768, kShortestMasked = 4 };

struct KnownSecret {
    size_t at;
    size_t length;
};

static struct {
    WCHAR pool[kSecretPoolUnits];
    size_t used;
    KnownSecret secrets[kMostSecrets];
    int count;
} Known;

void ForgetSecrets() {
    Known.used = 0;
    Known.count = 0;
}

static bool IsKnown(const WCHAR* value, size_t length) {
    for (int i = 0; i < Known.count; ++i)
        if (Known.secrets[i].length == length &&
            memcmp(Known.pool + Known.secrets[i].at, value, length * sizeof(WCHAR)) == 0)
            return true;
    return false;
}

static void Remember(const char* value, size_t length) {
    if (Known.count == kMostSecrets || length == 0 || length > kSecretPoolUnits - Known.used) return;
    WCHAR* wide = Known.pool + Known.used;
    int units = MultiByteToWideChar(CP_ACP, 0, value, static_cast<int>(length), wide,
                                    static_cast<int>(kSecretPoolUnits - Known.used));
    if (units < kShortestMasked || IsKnown(wide, static_cast<size_t>(units))) return;
    int place = Known.count;
    while (place > 0 && Known.secrets[place - 1].length < static_cast<size_t>(units)) {
        Known.secrets[place] = Known.secrets[place - 1];
        --place;
    }
    Known.secrets[place] = {Known.used, static_cast<size_t>(units)};
    Known.used += static_cast<size_t>(units);
    ++Known.count;
}

void RememberSecretsOf(const char* option) {
    if (option == nullptr) return;
    size_t length = strlen(option);
    Span span;
    for (size_t from = 0; from <= length && NextSecret(option, length, from, &span); from = AfterSpan(span))
        Remember(option + span.start, span.end - span.start);
}

static bool SecretAtText(const WCHAR* text, const KnownSecret& secret) {
    const WCHAR* value = Known.pool + secret.at;
    for (size_t i = 0; i < secret.length; ++i)
        if (text[i] != value[i]) return false;  // a NUL in text differs, and ends the look
    return true;
}

void MaskKnownSecrets(WCHAR* text) {
    for (int i = 0; i < Known.count; ++i) {
        size_t read = 0;
        size_t write = 0;
        while (text[read] != 0) {
            if (SecretAtText(text + read, Known.secrets[i])) {
                for (int m = 0; m < kMaskLength; ++m) text[write++] = static_cast<WCHAR>(kMask[m]);
                read += Known.secrets[i].length;
            } else {
                text[write++] = text[read++];
            }
        }
        text[write] = 0;
    }
}
