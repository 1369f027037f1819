#ifndef REPORT_SECRETS_H
#define REPORT_SECRETS_H

#include <stddef.h>

#include <windows.h>

// What no report shows: the event details, the console's copy of them and
// check all mask alike. The VM itself always gets every option whole.
//
// In an option, a secret is:
// - the value of a system property whose name, lower-cased and without its
//   ".", "_" and "-", holds pass, pwd, secret, token, credential, apikey,
//   accesskey or privatekey (-Ddb.pass=..., -Dapi_key=...);
// - anywhere in the text, what follows password=, pwd=, secret= or token=
//   (any case) up to the next ";" or "&" or the end (a JDBC URL, an agent's
//   arguments: -javaagent:a.jar=token=...);
// - the password of a URL's user, scheme://user:password@host.
// Each is shown as ****.

// The option as reports show it. Writes at most capacity - 1 bytes and a
// NUL (capacity > 0), and returns the length of the whole shown text, as
// snprintf does.
size_t ShowOption(const char* option, char* shown, size_t capacity);

// The start's options, remembered so that their secrets of four characters
// or more are masked wherever else a report shows them: in what the VM
// printed, in exception texts. Called on the thread that builds the
// options, before the VM exists and before any other thread reports;
// ForgetSecrets starts a new list.
void ForgetSecrets();
void RememberSecretsOf(const char* option);

// Replaces each remembered secret, wherever it appears in text, with ****.
void MaskKnownSecrets(WCHAR* text);

#endif
