// Requests to a REST listener over loopback TLS, sent by a program beside the test (curl, or python3 for
// bytes no well-behaved client sends) while the test's thread polls the sockets that serve them.
#pragma once

#include <string>
#include <vector>

// curl's whole answer (-i: status lines, headers, body) to method on path of the listener at
// https://localhost:<port>, trusting the test CA, with curl's extra arguments.
std::string CurlListener(int port, const char* method, const std::string& path,
                         const std::vector<std::string>& extra = {});
// Sends bytes as they are over TLS to the listener and gives back what arrives until the listener closes
// the connection or 5 s pass without anything arriving.
std::string RawToListener(int port, const std::string& bytes);

// The parts of an answer: the status of the final status line, the value of the first header with name
// ("-" without one) and the body.
int AnswerStatus(const std::string& answer);
std::string AnswerHeader(const std::string& answer, const std::string& name);
std::string AnswerBody(const std::string& answer);
