// Interpolation kernels for rational-factor resampling.
#ifndef AUDIO_DSP_RESAMPLING_KERNEL_H_
#define AUDIO_DSP_RESAMPLING_KERNEL_H_

namespace audio_dsp {

class ResamplingKernel {
 public:
  virtual ~ResamplingKernel() = default;
  // Weight of an input sample at offset x (in input samples) from the output
  // position.
  virtual double Eval(double x) const = 0;
  virtual bool Valid() const = 0;

  virtual double input_sample_rate() const = 0;   // Hz.
  virtual double output_sample_rate() const = 0;  // Hz.
  virtual double radius() const = 0;              // Input samples; Eval is 0 beyond it.
};

// Kaiser-windowed sinc low-pass with its cutoff at 0.45 of the lower of the
// two rates, 5 output samples wide on either side. All arithmetic in double.
class DefaultResamplingKernel : public ResamplingKernel {
 public:
  // Rates in Hz; the kernel is invalid unless both are positive.
  DefaultResamplingKernel(double input_sample_rate, double output_sample_rate);

  double Eval(double x) const override;
  bool Valid() const override { return valid_; }

  double input_sample_rate() const override { return input_sample_rate_; }
  double output_sample_rate() const override { return output_sample_rate_; }
  double radius() const override { return radius_; }

 private:
  double input_sample_rate_;
  double output_sample_rate_;
  double radius_;
  bool valid_;
  double normalized_cutoff_;  // fc = 2 * cutoff / input rate.
  double angular_factor_;     // fc * pi.
  double kaiser_beta_;
  double kaiser_normalizer_;  // I0(kaiser_beta_).
};

// Modified Bessel function of the first kind, order 0, of |x|.
double BesselI0(double x);

}  // namespace audio_dsp

#endif  // AUDIO_DSP_RESAMPLING_KERNEL_H_
