#ifndef VESKAPI_TESTS_SUPPORT_KEPTANSWER_H
#define VESKAPI_TESTS_SUPPORT_KEPTANSWER_H

// What an independent tool answered about fixtures that stay as they are (documents and messages
// of the fixture cache), kept in the fixture cache beside them. The tools read the same bytes in
// both builds and in every suite, so each is asked once per file instead of by every case and
// again under the sanitizers, where it exercises none of our code.

#include <functional>
#include <string>
#include <vector>

namespace testutil {

struct ToolAnswer {
  int status = -1;  // the tool's exit status, -1 when it did not end normally
  std::string out;  // what it wrote to standard output
};

// The answer `ask` gives about `files`, asked once: kept under a key of `question` (the tool and
// its options, without paths that change from run to run), the bytes of every file, and the day
// (UTC), since a tool may judge a certificate's validity by its own clock. Only for files whose
// bytes are kept: an output made anew in every run would only fill the cache.
ToolAnswer keptAnswer(const std::string& question, const std::vector<std::string>& files,
                      const std::function<ToolAnswer()>& ask);

}  // namespace testutil

#endif
