import { afterEach, expect, it } from 'vitest';
import { h } from 'vue';
import { mount } from '@vue/test-utils';
import { Form, FormItem, Input } from 'ant-design-vue';
import { UNSUPPORTED } from './async-validator';

afterEach(() => {
  document.body.innerHTML = '';
});

// Tests load the kit as the build does, so its forms reach this stand-in, not the library.
it('a form that validates fails with the stand-in message', async () => {
  const model = { name: '' };
  let form: { validate: () => Promise<unknown> } | undefined;
  const wrapper = mount({
    render: () =>
      h(Form, { model, ref: (r: unknown) => (form = r as typeof form) }, () =>
        h(FormItem, { name: 'name', rules: [{ required: true }] }, () => h(Input, { value: model.name })),
      ),
  });
  await expect(form!.validate()).rejects.toMatchObject({ errorFields: [{ name: ['name'], errors: [UNSUPPORTED] }] });
  wrapper.unmount();
});
