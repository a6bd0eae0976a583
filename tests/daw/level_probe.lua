ardour { ["type"] = "dsp", name = "Level Probe", category = "Utility", license = "MIT", author = "brnnck",
  description = "Passes its input through and keeps the peak of each channel since the last reset" }
function dsp_ioconfig () return { { audio_in = 2, audio_out = 2 } } end
function dsp_init (rate) self:shmem ():allocate (2); self:shmem ():clear () end
function dsp_run (ins, outs, n_samples)
  local peaks = self:shmem ():to_float (0):array ()
  for c = 1, #ins do
    if not ins[c]:sameinstance (outs[c]) then ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples) end
    peaks[c] = ARDOUR.DSP.compute_peak (outs[c], n_samples, peaks[c])
  end
end
