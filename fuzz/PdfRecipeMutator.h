#ifndef VESKAPI_FUZZ_PDFRECIPEMUTATOR_H
#define VESKAPI_FUZZ_PDFRECIPEMUTATOR_H

// libFuzzer's custom mutator and cross-over for the PDF fuzz targets: recipes (PdfRecipeLanguage.h)
// are changed as recipes (mutate(), crossOver()), every other input as bytes, as libFuzzer changes
// them without it. The header defines libFuzzer's two entry points: a target includes it in one
// source only.

#include "PdfRecipeLanguage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <random>
#include <string>

namespace pdfrecipe {

namespace detail {

// Counts spread over their orders of magnitude, the lower ones tried far more often: a recursion
// ends a stack of 256 KiB within some hundred links, while under the sanitizers a call takes half a
// minute for a document of 10,000 fields or sections, and minutes for one of 100,000.
inline uint32_t anyCount(std::minstd_rand& random) {
  // Per mille, of 1-10, 10-100, ..., 10,000-100,000.
  static constexpr int kWeights[] = {450, 350, 180, 18, 2};
  int pick = static_cast<int>(random() % 1000), decade = 0;
  while (pick >= kWeights[decade]) pick -= kWeights[decade++];
  const double exponent = std::uniform_real_distribution<double>(decade, decade + 1)(random);
  return std::clamp<uint32_t>(static_cast<uint32_t>(std::pow(10.0, exponent)), 1, kMaxCount);
}

inline Chain anyChain(std::minstd_rand& random) {
  Chain c;
  c.relation = static_cast<Relation>(random() % std::size(kRelationNames));
  c.count = anyCount(random);
  c.loop = random() % 4 == 0;
  c.place = static_cast<Place>(1 + random() % (std::size(kPlaceNames) - 1));
  return c;
}

inline void change(Recipe& r, std::minstd_rand& random) {
  if (r.chains.empty()) {
    r.chains.push_back(anyChain(random));
    return;
  }
  Chain& c = r.chains[random() % r.chains.size()];
  switch (random() % 10) {
    case 0:
      c.count = anyCount(random);
      break;
    case 1:
      c.count = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{c.count} * (2 + random() % 3), kMaxCount));
      break;
    case 2:
      c.count = std::max<uint32_t>(1, c.count / 2);
      break;
    case 3:
      c.count = random() % 2 ? std::min(c.count + 1, kMaxCount) : std::max<uint32_t>(c.count - 1, 1);
      break;
    case 4:
      c.loop = !c.loop;
      break;
    case 5:
      c.relation = anyChain(random).relation;
      break;
    case 6:
      c.place = anyChain(random).place;
      break;
    case 7:
      if (r.chains.size() < kMaxChains)
        r.chains.insert(r.chains.begin() + random() % (r.chains.size() + 1), anyChain(random));
      else
        r.chains.erase(r.chains.begin() + random() % r.chains.size());
      break;
    case 8:
      if (r.chains.size() > 1) r.chains.erase(r.chains.begin() + random() % r.chains.size());
      break;
    default:
      switch (random() % 3) {
        case 0:
          r.xrefStream = !r.xrefStream;
          break;
        case 1:
          r.sign = !r.sign;
          break;
        default:
          r.packed = !r.packed;
      }
  }
}

inline size_t store(const std::string& text, uint8_t* out, size_t maxSize) {
  if (text.size() > maxSize) return 0;
  std::memcpy(out, text.data(), text.size());
  return text.size();
}

}  // namespace detail

// libFuzzer's own mutation; absent where a target is linked with the replay's main instead.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize) __attribute__((weak));

// A recipe changed as a recipe (a count, a relation, a place, a loop, a chain more or less) three
// times in four, and as bytes the fourth. Any other input is changed as bytes by libFuzzer, as
// without this mutator, but one time in 32 gives way to a recipe of one chain.
inline size_t mutate(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
  std::minstd_rand random(seed);
  std::optional<Recipe> recipe = parseRecipe(data, size);
  if (recipe ? random() % 4 == 0 : random() % 32 != 0) return LLVMFuzzerMutate(data, size, maxSize);
  if (!recipe) recipe.emplace();
  detail::change(*recipe, random);
  const size_t written = detail::store(recipeText(*recipe), data, maxSize);
  return written ? written : LLVMFuzzerMutate(data, size, maxSize);
}

// Two recipes crossed: the chains of the first with some of the second's taken in or put in place
// of its own. Nothing (0) for inputs that are not both recipes, which libFuzzer crosses itself.
inline size_t crossOver(const uint8_t* data1, size_t size1, const uint8_t* data2, size_t size2, uint8_t* out,
                        size_t maxSize, unsigned seed) {
  std::optional<Recipe> first = parseRecipe(data1, size1);
  const std::optional<Recipe> second = parseRecipe(data2, size2);
  if (!first || !second) return 0;
  std::minstd_rand random(seed);
  for (const Chain& c : second->chains) {
    if (random() % 2) continue;
    if (first->chains.size() < kMaxChains)
      first->chains.insert(first->chains.begin() + random() % (first->chains.size() + 1), c);
    else
      first->chains[random() % first->chains.size()] = c;
  }
  if (random() % 2) first->xrefStream = second->xrefStream;
  if (random() % 2) first->sign = second->sign;
  if (random() % 2) first->packed = second->packed;
  return detail::store(recipeText(*first), out, maxSize);
}

}  // namespace pdfrecipe

// The targets that include this header mutate recipes as recipes.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
  return pdfrecipe::mutate(data, size, maxSize, seed);
}

extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1, const uint8_t* data2,
                                            size_t size2, uint8_t* out, size_t maxSize, unsigned seed) {
  return pdfrecipe::crossOver(data1, size1, data2, size2, out, maxSize, seed);
}

#endif
