// Free functions that pack, name, sign and mail files: one file into a zip archive (for the diagnostics
// upload), a fresh random file name in a folder, Amazon S3 request signatures (signature version 2), and
// one file sent as the Base64 attachment of a mail over a blocking SMTP connection with TLS.
#pragma once

#include "string2.h"

// Creates a new zip archive at zipPath (replacing any file there) holding path as its one entry, named by
// path's last component and deflated at the default level. True when the file was read to its end and
// the archive was written and closed; false, touching nothing, when zipPath names path itself. Any thread;
// blocks on the file system.
bool compressFile(ClsString path, ClsString zipPath);

// Sets name to 8 random lower-case letters such that folder + name + extension names nothing that exists
// (folder ends with its separator). False only when the random source fails. Any thread; blocks on the file
// system. Nothing reserves the name: a file created under it meanwhile by someone else is not noticed.
bool RandomFile(ClsString folder, ClsString extension, ClsString& name);

// The path and query of an S3 GET of bucket/object valid for one hour from now (the framework's UTC clock):
// "/object?AWSAccessKeyId=...&Expires=...&Signature=..." with the signature percent-encoded. Any thread.
ClsString secureURL(const ClsString& accessKeyId, const char* secretKey, const ClsString& bucket,
                    const ClsString& object);
// The value of an S3 "Authorization" header, "AWS accessKeyId:signature", over the request's verb,
// Content-MD5, Content-Type, date, canonical x-amz- headers (each line ending in "\n", or empty) and the
// resource "/" + bucket + key (key starts with "/"). Any thread.
ClsString secureURL2(const ClsString& accessKeyId, const char* secretKey, const ClsString& verb,
                     const ClsString& contentMD5, const ClsString& contentType, const ClsString& date,
                     const ClsString& amzHeaders, const ClsString& bucket, const ClsString& key);

// True for one plain address (local@domain of printable ASCII without blanks or the specials that
// address headers give a meaning, optionally in angle brackets), which address receives without brackets:
// such an address goes into a mail header or an SMTP command as it stands. Any thread.
bool PlainEmailAddress(const ClsString& text, ClsString& address);

// Mails length bytes of data as the one Base64 attachment (filename, contentType) of a message from one
// plain address (local@domain, optionally in angle brackets) to another, over TLS from the first byte to
// host (port 465, or port when not 0), logging in with AUTH LOGIN. The subject and the file name may hold
// any UTF-8 text but no line break; they are encoded for the header where they need it. True when the
// server accepted the message. Blocks the calling thread for the whole dialogue; each step of it times out
// after 60 s of the framework's clock. Call on the thread that owns the sockets (the application loop):
// the connection joins the process's unlocked socket list while it lives.
bool EmailData(unsigned char* data, unsigned long length, ClsString subject, ClsString contentType,
               ClsString filename, ClsString host, ClsString user, ClsString password, ClsString from,
               ClsString to, int port = 0);
