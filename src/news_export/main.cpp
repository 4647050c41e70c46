// VarnokGameNews: converts the news archive in the current directory into the
// CSV report beside it. The command line is ignored.
#include "news_export/news_export.hpp"

int main() { return varnok::CONVERTNEWS(); }
