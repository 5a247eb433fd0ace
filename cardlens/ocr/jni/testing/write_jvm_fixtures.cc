// Writes the model bundles and field crops that the JVM tests hand to the
// recognition entry points: write_jvm_fixtures <directory>.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ocr/jni/image_formats.h"
#include "ocr/research_vision/testing/date_template_model.h"
#include "ocr/research_vision/testing/name_models.h"

namespace {

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// A planar rows x width x 3 field as the raw image blob the rectifier returns.
std::vector<uint8_t> PlanarToBlob(const std::vector<uint8_t>& planar, int rows, int width) {
  std::vector<unsigned char> bgr(static_cast<size_t>(rows) * width * 3);
  const size_t plane = static_cast<size_t>(rows) * width;
  for (int r = 0; r < rows; ++r) {
    for (int k = 0; k < width; ++k) {
      for (int p = 0; p < 3; ++p) {
        bgr[(static_cast<size_t>(r) * width + k) * 3 + p] = planar[p * plane + k * rows + r];
      }
    }
  }
  const ByteMat mat{rows, 3 * width, bgr.data()};
  unsigned char* blob = nullptr;
  int row_bytes = 0, out_rows = 0, length = 0;
  if (commerce_ocr_jni::MatToRawImage(&mat, &blob, &row_bytes, &out_rows, &length) != 0) return {};
  std::vector<uint8_t> bytes(blob, blob + length);
  delete[] blob;
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  using namespace research_vision_testing;
  NameModelDesign design;
  design.lm_names = {"KALO MERIDE", "ABCD"};
  bool ok = WriteFile(dir + "/name_model.bundle", BuildNameBundle(design));
  ok = ok && WriteFile(dir + "/name_kalo_meride.blob",
                       PlanarToBlob(RenderNameField("KALO MERIDE"), 63, 375));
  ok = ok && WriteFile(dir + "/name_blank.blob", PlanarToBlob(RenderNameField(""), 63, 375));
  // The date field of the rectified card, characters in window row 2.
  const DateFieldLayout date{{41, 325, 3}, 2};
  ok = ok && WriteFile(dir + "/date_model.bundle", DateBundleBytes(DateTemplateDesign(date, "")));
  ok = ok && WriteFile(dir + "/date_08_29.blob", PlanarToBlob(RenderDateText(date, "08/29", 20),
                                                              41, 325));
  if (!ok) {
    std::fprintf(stderr, "cannot write the fixtures to %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
